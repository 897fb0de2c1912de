// The few image-library operations the clean-up uses. This header and its
// source are the only place that knows the library; everything here takes
// and gives the backend's own buffers. Every call is self-contained: no
// library object outlives it, and a failure inside answers "nothing found"
// or false, leaving the caller's buffers as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "backend/cleanup/grey_view.h"
#include "backend/cleanup/page_cleanup.h"

namespace velmo::cleanup::lept {

struct SkewFinding {
    bool found = false;
    double degrees = 0.0;     // rotate by this, clockwise positive, to straighten
    double confidence = 0.0;  // the library's peak-to-floor ratio of line sharpness
};

// Searches the dark lines of grey (pixels below threshold) for a skew
// within plus or minus range_degrees.
SkewFinding find_skew(const GreyView& grey, uint8_t threshold, double range_degrees);

// Turns side by quarter_turns clockwise (1..3); width and height swap for odd turns.
bool turn(SideImage& side, int quarter_turns);

// The indices (y * width + x) of every pixel below threshold that belongs
// to an 8-connected dark component at most max_size pixels wide and high.
// nullopt on failure.
std::optional<std::vector<size_t>> small_components(const GreyView& grey, uint8_t threshold,
                                                    uint32_t max_size);

}  // namespace velmo::cleanup::lept
