// Serving a staged grey or colour page turned: a strip of turned rows at a
// time, from the raw page file straight into the front end's buffers.
#pragma once

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>

#include "backend/core/page_file_set.h"

namespace velmo {

// Whether pages of bits per pixel are served this way (grey and colour);
// black/white pages go through the rotated page file.
bool turned_in_strips(uint32_t bits_per_pixel);

// Makes the page complete in the raw page file (width x height pixels at
// bits per pixel, its stream closed) ready to be read turned clockwise by
// angle (90, 180 or 270) through read_turned_strips: GOOD, INVAL for a
// page or angle it cannot turn, or IO_ERROR (logged, nothing held). The raw
// page file may go afterwards: the strips hold what they need of it.
SANE_Status start_turned_strips(PageFiles& files, uint32_t width, uint32_t height,
                                uint32_t bits_per_pixel, int angle);

// The next bytes of the turned page, up to max: how many were written to
// buffer, 0 once the whole page was read. Whole strips that fit go straight
// into buffer; the rest passes through the strip, whose turned rows are
// not turned again.
std::size_t read_turned_strips(TurnedStrips& strips, uint8_t* buffer, std::size_t max);

}  // namespace velmo
