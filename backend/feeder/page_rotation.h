// Turning the raw page file into the rotated page file.
#pragma once

#include <sane/sane.h>

#include <cstdint>

#include "backend/core/page_file_set.h"

namespace velmo {

// Turns the page in the scan's raw page file (width x height pixels at 1, 8
// or 24 bits per pixel) clockwise by angle degrees into its rotated page
// file: GOOD, or IO_ERROR when a page file or memory failed. The angle is a
// positive multiple of 90; whole turns (360, 720 ...), any other angle and
// an empty or unknown page format are refused as INVAL. Rows the raw
// file lacks are white; when it holds less than was written to it (someone
// cut it), files.shortened tells the page is damaged.
SANE_Status RotateTmpFile(PageFiles& files, uint32_t width, uint32_t height,
                          uint32_t bits_per_pixel, int angle);

}  // namespace velmo
