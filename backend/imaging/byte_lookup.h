// Replacing every byte of a row by its entry in a 256-entry table: 32 bytes
// at a time with AVX2 byte shuffles when the CPU has them, else one by one.
#pragma once

#include <cstdint>

namespace velmo::byte_lookup {

// row[i] = table[row[i]] for count bytes, by the fastest kernel this CPU
// runs.
void apply(const uint8_t* table, uint8_t* row, uint32_t count);

// The kernels, visible so that they can be held against each other; the
// AVX2 one needs avx2_supported().
void apply_plain(const uint8_t* table, uint8_t* row, uint32_t count);
void apply_avx2(const uint8_t* table, uint8_t* row, uint32_t count);
bool avx2_supported();

}  // namespace velmo::byte_lookup
