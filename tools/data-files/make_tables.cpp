// velmo-make-tables: writes a colour-match file and a gamma file in the
// formats the backend loads. By default both are neutral (every node holds
// the input value it stands for, gamma n gives n); the options bend them so
// that tests can tell a corrected image from an uncorrected one.
//
// The neutral colour table is not an exact identity: the backend's rounded
// trilinear weights of a position sum to 1022..1026 instead of 1024 and its
// shift truncates, so 582425 of the 2^24 pixels (3.5 %) come out one step
// below their input in one or more channels; no channel is ever off by more
// than one, and the node values themselves (0, 8, .. 248, 255) pass unchanged.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "wire/data_files.h"

namespace {

namespace df = velmo::data_files;

constexpr char kUsage[] =
    "usage: velmo-make-tables [options] DIR\n"
    "Writes DIR/CMADFCRF-ulmar.bmp and DIR/GAMATABLE-ulmar.txt.\n"
    "  --gamma E          gamma line n holds round(255 * (n / 255)^E)\n"
    "  --gamma-lines N    write only the first N gamma lines (0 to 256)\n"
    "  --color-gamma E    every colour output follows the same curve\n"
    "  --swap-rb          the first and third colour channels change places\n"
    "  --invert           every colour output is 255 minus its input\n"
    "  --color-bytes N    cut the colour-match file to its first N bytes\n";

struct Settings {
    std::string dir;
    double gamma = 1.0;
    int gamma_lines = df::kGammaEntries;
    double color_gamma = 1.0;
    bool swap_rb = false;
    bool invert = false;
    long color_bytes = -1;  // the whole file
};

uint8_t curve(uint8_t value, double exponent) {
    if (exponent == 1.0) return value;
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(value / 255.0, exponent)));
}

bool parse_number(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

bool parse_settings(int argc, char** argv, Settings* s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        double number = 0;
        if (arg == "--swap-rb") {
            s->swap_rb = true;
        } else if (arg == "--invert") {
            s->invert = true;
        } else if ((arg == "--gamma" || arg == "--color-gamma") && has_value &&
                   parse_number(argv[++i], &number) && number > 0) {
            (arg == "--gamma" ? s->gamma : s->color_gamma) = number;
        } else if (arg == "--gamma-lines" && has_value && parse_number(argv[++i], &number) &&
                   number >= 0 && number <= df::kGammaEntries && number == std::floor(number)) {
            s->gamma_lines = static_cast<int>(number);
        } else if (arg == "--color-bytes" && has_value && parse_number(argv[++i], &number) &&
                   number >= 0 && number == std::floor(number)) {
            s->color_bytes = static_cast<long>(number);
        } else if (arg.empty() || arg[0] == '-' || !s->dir.empty()) {
            return false;
        } else {
            s->dir = arg;
        }
    }
    return !s->dir.empty();
}

// The output of one channel for the input value v of the channel it comes from.
uint8_t channel_output(uint8_t v, const Settings& s) {
    const uint8_t bent = curve(v, s.color_gamma);
    return s.invert ? static_cast<uint8_t>(255 - bent) : bent;
}

std::vector<uint8_t> color_match_file(const Settings& s) {
    std::vector<uint8_t> file(df::kColorMatchFileBytes, 0);
    // A BMP file header ("BM", file size, pixel data offset) and the size
    // field of the information header; the backend reads neither.
    file[0] = 'B';
    file[1] = 'M';
    for (int b = 0; b < 4; ++b) {
        file[2 + b] = static_cast<uint8_t>(df::kColorMatchFileBytes >> (8 * b));
        file[10 + b] = static_cast<uint8_t>(df::kNodeDataOffset >> (8 * b));
        file[14 + b] = static_cast<uint8_t>(df::kInfoHeaderBytes >> (8 * b));
    }
    uint8_t* nodes = file.data() + df::kNodeDataOffset;
    for (int i0 = 0; i0 < df::kNodesPerAxis; ++i0) {
        for (int i1 = 0; i1 < df::kNodesPerAxis; ++i1) {
            for (int i2 = 0; i2 < df::kNodesPerAxis; ++i2) {
                uint8_t out[3] = {channel_output(df::node_input_value(i0), s),
                                  channel_output(df::node_input_value(i1), s),
                                  channel_output(df::node_input_value(i2), s)};
                if (s.swap_rb) std::swap(out[0], out[2]);
                // Node bytes run in the reverse of the pixel's order.
                uint8_t* node = nodes + df::node_offset(i0, i1, i2);
                node[0] = out[2];
                node[1] = out[1];
                node[2] = out[0];
            }
        }
    }
    if (s.color_bytes >= 0 && static_cast<size_t>(s.color_bytes) < file.size()) {
        file.resize(static_cast<size_t>(s.color_bytes));
    }
    return file;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "velmo-make-tables: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "velmo-make-tables: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

std::string gamma_file(const Settings& s) {
    std::string text;
    for (int n = 0; n < s.gamma_lines; ++n) {
        text += std::to_string(curve(static_cast<uint8_t>(n), s.gamma)) + "\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse_settings(argc, argv, &settings)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::vector<uint8_t> color = color_match_file(settings);
    const std::string gamma = gamma_file(settings);
    const bool ok =
        write_file(settings.dir + "/" + df::kColorMatchFileName, color.data(), color.size()) &&
        write_file(settings.dir + "/" + df::kGammaFileName, gamma.data(), gamma.size());
    return ok ? 0 : 1;
}
