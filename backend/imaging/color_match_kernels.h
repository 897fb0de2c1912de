// The two implementations behind ColorMatch: the plain per-pixel arithmetic
// and an AVX2 one that gives the same bytes. ColorMatch picks one at run
// time; both are visible so that they can be held against each other.
#pragma once

#include <cstdint>

#include "backend/imaging/color_match.h"

namespace velmo::color_kernels {

// Corrects pixels 3-byte pixels from src into dst (src == dst allowed);
// match must have its weights built and a table loaded.
void interpolate_scalar(const ColorMatchTable& match, const uint8_t* src, uint8_t* dst,
                        uint32_t pixels);
// Needs a CPU with AVX2 (avx2_supported()).
void interpolate_avx2(const ColorMatchTable& match, const uint8_t* src, uint8_t* dst,
                      uint32_t pixels);
bool avx2_supported();

}  // namespace velmo::color_kernels
