// The vector loops of the inserted lines on arm64: each handles the leading
// multiple of 16 bytes and returns how many bytes it wrote; the caller
// finishes the row byte by byte.
#pragma once

#include <cstdint>

namespace velmo::insert_neon {

// line = ((wp * p + wq * q) * m) >> 16 per byte (m: the reciprocal of
// wp + wq, the weighted sum of two bytes below 2^16).
uint32_t weigh_wide(const uint8_t* p, const uint8_t* q, uint8_t* line, uint32_t bytes, uint32_t wp,
                    uint32_t wq, uint32_t m);
// line = p | q per byte.
uint32_t or_wide(const uint8_t* p, const uint8_t* q, uint8_t* line, uint32_t bytes);

}  // namespace velmo::insert_neon
