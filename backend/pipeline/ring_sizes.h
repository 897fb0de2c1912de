// How many lines the two rings hold, and how many released raw lines wake
// a reader that waits on a full raw ring.
#pragma once

#include <cstdint>

#include "backend/core/handle.h"

namespace velmo {

// Lines of line_bytes in a budget of limit bytes; at least one line, so a
// budget smaller than one line still scans (0 only for an empty line).
uint32_t raw_ring_lines(uint64_t limit, uint32_t line_bytes);

// About 1 MiB worth of lines (an eighth of it for black/white scans), but
// fewer than the ring holds: the processing thread can release at most the
// lines the ring holds, and a reader waiting for more would wait for ever.
uint32_t raw_wake_line(const SaneLayerDevice& handle, uint32_t ring_lines);

// Image lines in the image budget; at least what one step of the producer
// writes (one line, or for upscaling the previous row and every line one
// device line adds after it), so the ring can never be too small to go on.
uint32_t image_ring_lines(const SaneLayerDevice& handle, uint64_t limit);

// Published lines a ring of ring_lines always fills up to before the
// producer has to wait for the front end: all of them, less for upscaling,
// which keeps its last row and the lines after it back.
uint32_t image_reachable_lines(const SaneLayerDevice& handle, uint32_t ring_lines);

}  // namespace velmo
