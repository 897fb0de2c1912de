// Turning a whole side by a small angle, on the side's own interleaved
// bytes: no conversion to another image form and back, which for a colour
// page costs as much as the turn itself.
#pragma once

#include "backend/cleanup/grey_view.h"
#include "backend/cleanup/page_cleanup.h"

namespace velmo::cleanup {

// Rotates side about its centre by degrees (clockwise positive), keeping
// its size, by bilinear interpolation; what the turn uncovers takes the
// level fill in every channel. grey becomes the grey of the turned side
// (as grey_of would give it), worked out while each pixel is at hand
// rather than in a second pass over the side.
void rotate_side(SideImage& side, double degrees, uint8_t fill, GreyView& grey);

}  // namespace velmo::cleanup
