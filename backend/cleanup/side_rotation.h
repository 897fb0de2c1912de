// Turning a whole side by a small angle, on the side's own interleaved
// bytes: no conversion to another image form and back, which for a colour
// page costs as much as the turn itself.
#pragma once

#include "backend/cleanup/page_cleanup.h"

namespace velmo::cleanup {

// Rotates side about its centre by degrees (clockwise positive), keeping
// its size, by bilinear interpolation; what the turn uncovers takes the
// level fill in every channel.
void rotate_side(SideImage& side, double degrees, uint8_t fill);

}  // namespace velmo::cleanup
