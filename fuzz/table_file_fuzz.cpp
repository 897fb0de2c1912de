// Any file where the colour-match file or the gamma file is expected, read
// by the backend's own loaders (each input by both), then used the way a
// scan uses it. A loaded colour table is run over every cell corner and edge of
// the grid, so that a table the loader accepted but does not fully hold
// is read past its end (AddressSanitizer reports it).
// Seeds: the data files the build generates (the corpus of the staging
// tree), a colour-match file cut short, and gamma files with few lines,
// signs, blanks and over-long lines.
#include <cstddef>
#include <cstdint>

#include "backend/imaging/color_match.h"
#include "backend/imaging/gamma_table.h"
#include "fuzz/input_file.h"

namespace {

void run_colour_match(const char* path) {
    static velmo::ColorMatchTable* table = [] {
        auto* t = new velmo::ColorMatchTable;
        velmo::InitColorMatch(t);
        return t;
    }();
    if (velmo::LoadCMFile(table, path) == 1) {
        // The values at both sides of every cell boundary, and the ends.
        static const uint8_t values[] = {0, 1, 7, 8, 9, 127, 128, 247, 248, 249, 254, 255};
        uint8_t row[sizeof values * sizeof values * sizeof values * 3];
        std::size_t at = 0;
        for (uint8_t a : values)
            for (uint8_t b : values)
                for (uint8_t c : values) {
                    row[at++] = a;
                    row[at++] = b;
                    row[at++] = c;
                }
        if (velmo::ColorMatch(table, row, row, sizeof row / 3) != 1) __builtin_trap();
    }
    velmo::DestroyColorMatch(table);
}

void run_gamma(const char* path) {
    uint8_t table[256];
    if (velmo::LoadGrayGammaTable(path, table) != 1) __builtin_trap();  // the file exists
    uint8_t row[256];
    for (int i = 0; i < 256; ++i) row[i] = static_cast<uint8_t>(i);
    velmo::apply_gamma(table, row, sizeof row);
    for (int i = 0; i < 256; ++i)
        if (row[i] != table[i]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    velmo::fuzz::InputFile file(data, size);
    if (!file.ok()) return 0;
    run_colour_match(file.path());
    run_gamma(file.path());
    return 0;
}
