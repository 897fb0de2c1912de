// The 256-entry grey correction table of the gamma file.
#pragma once

#include <cstdint>

namespace velmo {

// 1 when the file was read, 0 when it could not be opened (the table is
// then the identity).
int LoadGrayGammaTable(const char* path, uint8_t* table);
// Replaces each of the count bytes of row by its table entry.
void apply_gamma(const uint8_t* table, uint8_t* row, uint32_t count);

}  // namespace velmo
