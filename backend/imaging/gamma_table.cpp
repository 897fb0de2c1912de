// The grey correction table: reading the gamma file and applying it.
#include "backend/imaging/gamma_table.h"

#include <cstdio>
#include <cstdlib>

#include "backend/imaging/byte_lookup.h"
#include "transport/common/unique_file.h"
#include "wire/data_files.h"

namespace velmo {

namespace {

void fill_identity(uint8_t* table, int from) {
    for (int n = from; n < data_files::kGammaEntries; ++n) table[n] = static_cast<uint8_t>(n);
}

// A line's value as atoi reads it (leading blanks, a sign, digits up to the
// first other character), but saturated rather than undefined on overflow;
// the table keeps it modulo 256.
uint8_t line_value(const char* line) {
    return static_cast<uint8_t>(std::strtol(line, nullptr, 10) & 0xFF);
}

}  // namespace

int LoadGrayGammaTable(const char* path, uint8_t* table) {
    UniqueFile file(std::fopen(path, "r"));
    if (!file) {
        fill_identity(table, 0);
        return 0;
    }
    char line[255];
    int entries = 0;
    while (entries < data_files::kGammaEntries && std::fgets(line, sizeof line, file.get())) {
        table[entries++] = line_value(line);
    }
    // A short file gives no values for the grey levels after its last line:
    // they keep that last value rather than the zeros the caller cleared the
    // table to, which would turn the lightest greys black. An empty file says
    // nothing at all and leaves the identity.
    if (entries == 0) {
        fill_identity(table, 0);
    } else {
        for (int n = entries; n < data_files::kGammaEntries; ++n) table[n] = table[entries - 1];
    }
    return 1;
}

void apply_gamma(const uint8_t* table, uint8_t* row, uint32_t count) {
    byte_lookup::apply(table, row, count);
}

}  // namespace velmo
