// velmo-cleanup-pages DIR [SEED]: writes the clean-up's test set into DIR.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

#include "tools/cleanup-pages/page_files.h"

// Creates the directory given as first argument and has write_set fill it, using the second
// argument as a decimal seed or default_seed without one. Exits with 2 on a wrong argument count,
// 1 on a caught exception, else 0.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: velmo-cleanup-pages DIR [SEED]\n";
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        const auto seed = argc == 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))
                                    : velmo::cleanup_pages::default_seed;
        velmo::cleanup_pages::write_set(argv[1], seed);
    } catch (const std::exception& e) {
        std::cerr << "velmo-cleanup-pages: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
