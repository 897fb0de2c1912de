// The implementations behind ColorMatch, visible so that they can be held
// against each other.
#pragma once

#include <cstdint>

#include "backend/imaging/color_match.h"

namespace velmo::color_kernels {

// Corrects pixels 3-byte pixels from src into dst (src == dst allowed);
// match must have its weights built and a table loaded.
void interpolate_scalar(const ColorMatchTable& match, const uint8_t* src, uint8_t* dst,
                        uint32_t pixels);

}  // namespace velmo::color_kernels
