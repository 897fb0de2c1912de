// Replacing every byte of a row by its entry in a 256-entry table: 32 bytes
// at a time with AVX2 byte shuffles when the CPU has them, 16 at a time with
// NEON table lookups on arm64 (every arm64 CPU has them), else one by one.
#pragma once

#include <cstdint>

namespace velmo::byte_lookup {

// row[i] = table[row[i]] for count bytes, by the fastest kernel this CPU
// runs.
void apply(const uint8_t* table, uint8_t* row, uint32_t count);

// The kernels, visible so that they can be held against each other; the
// AVX2 one needs avx2_supported().
void apply_plain(const uint8_t* table, uint8_t* row, uint32_t count);
#if defined(__x86_64__)
void apply_avx2(const uint8_t* table, uint8_t* row, uint32_t count);
bool avx2_supported();
#elif defined(__aarch64__)
void apply_neon(const uint8_t* table, uint8_t* row, uint32_t count);
#endif

}  // namespace velmo::byte_lookup
