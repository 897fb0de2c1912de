// A driver for the fuzz targets when they are built without libFuzzer: it
// feeds every file of the seed corpus, then a fixed number of deterministic
// mutations of each, so the ordinary test run keeps the targets honest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR... [MUTATIONS]\n", argv[0]);
        return 2;
    }
    int mutations = 2000;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        // A number is the mutation count; anything else must be a corpus.
        if (std::strspn(argv[i], "0123456789") == std::strlen(argv[i])) {
            mutations = std::atoi(argv[i]);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
    }
    seeds.emplace_back();  // the empty input
    std::mt19937 rng(12345);
    std::size_t runs = 0;
    for (const auto& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++runs;
        for (int m = 0; m < mutations; ++m) {
            std::vector<uint8_t> input = seed;
            int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 4) {
                    case 0:
                        if (!input.empty())
                            input[rng() % input.size()] = static_cast<uint8_t>(rng());
                        break;
                    case 1:
                        input.insert(input.begin() + static_cast<long>(rng() % (input.size() + 1)),
                                     static_cast<uint8_t>(rng()));
                        break;
                    case 2:
                        if (!input.empty())
                            input.erase(input.begin() + static_cast<long>(rng() % input.size()));
                        break;
                    default:
                        input.resize(rng() % 1100, static_cast<uint8_t>(rng()));
                        break;
                }
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++runs;
        }
    }
    std::printf("%zu inputs ran\n", runs);
    return 0;
}
