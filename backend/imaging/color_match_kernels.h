// The implementations behind ColorMatch: the plain per-pixel arithmetic and
// a vector one that gives the same bytes (AVX2 on x86-64 where the CPU has
// it, NEON on arm64). ColorMatch picks one at run time; both are visible so
// that they can be held against each other.
#pragma once

#include <cstdint>

#include "backend/imaging/color_match.h"

namespace velmo::color_kernels {

// Corrects pixels 3-byte pixels from src into dst (src == dst allowed);
// match must have its weights built and a table loaded.
void interpolate_scalar(const ColorMatchTable& match, const uint8_t* src, uint8_t* dst,
                        uint32_t pixels);
using Kernel = void (*)(const ColorMatchTable& match, const uint8_t* src, uint8_t* dst,
                        uint32_t pixels);
// The vector kernel this CPU runs, or null.
Kernel vector_kernel();

#if defined(__x86_64__)
// Needs a CPU with AVX2 (avx2_supported()).
void interpolate_avx2(const ColorMatchTable& match, const uint8_t* src, uint8_t* dst,
                      uint32_t pixels);
bool avx2_supported();
#elif defined(__aarch64__)
void interpolate_neon(const ColorMatchTable& match, const uint8_t* src, uint8_t* dst,
                      uint32_t pixels);
#endif

}  // namespace velmo::color_kernels
