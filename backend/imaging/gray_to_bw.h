// Packing grey rows to one bit per pixel, and completing rows the device
// delivered a few pixels short.
#pragma once

#include <cstdint>

namespace velmo {

// Packs width pixels of the grey row src into dst (over src when dst is
// null), first pixel in the top bit, 1 = black (a grey byte below
// threshold); only sets bits, the caller clears dst. add_pixel < 0: the
// device row lacks that many pixels at its end.
void GrayToBW(const uint8_t* src, uint8_t* dst, uint32_t width, int add_pixel, uint8_t threshold);
// What GrayToBW makes of src, or with keep_grey the grey row it would pack:
// width bytes, the pixels a short device row lacks white.
void black_white_row(const uint8_t* src, uint8_t* dst, uint32_t width, int add_pixel,
                     uint8_t threshold, bool keep_grey);
// Copies a device row that is -add_width bytes short of width into dst (src
// and dst may be the same row) and completes its right end.
void AddPixels(const uint8_t* src, uint8_t* dst, uint32_t width, int add_width, int pixel_bytes);

}  // namespace velmo
