// Turning the raw page file into the rotated page file.
#pragma once

#include <cstdint>

namespace velmo {

// Turns the page in the raw page file (width x height pixels at 1, 8 or 24
// bits per pixel) clockwise by angle degrees into the rotated page file: 1
// on success, -1 on failure. The angle is a positive multiple of 90; whole
// turns (360, 720 ...) and any other angle are refused.
int RotateTmpFile(uint32_t width, uint32_t height, uint32_t bits_per_pixel, int angle);

}  // namespace velmo
