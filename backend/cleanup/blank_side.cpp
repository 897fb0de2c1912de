#include "backend/cleanup/blank_side.h"

#include <algorithm>

#include "backend/cleanup/leptonica_seam.h"

namespace velmo::cleanup {

namespace {

// Paper is at least this bright; a side whose bright level is darker is
// printed or photographed all over.
constexpr uint8_t least_paper_level = 192;
// A pixel whose channels spread more than this is coloured, not grey: a
// stamp, a highlighter, a photo. Sensor noise and show-through are grey.
constexpr int least_colour_spread = 48;

bool coloured(const SideImage& side, size_t pixel) {
    if (side.channels < 3) return false;
    const uint8_t* p = side.bytes.data() + pixel * side.channels;
    const int high = std::max({p[0], p[1], p[2]});
    const int low = std::min({p[0], p[1], p[2]});
    return high - low > least_colour_spread;
}

}  // namespace

double ink_percent(const SideImage& side, const GreyView& grey, const Box& paper) {
    const uint32_t edge = mm_to_pixels(5.0, grey.dpi);
    Box inner = paper;
    if (paper.width > 4 * edge && paper.height > 4 * edge) {
        inner =
            Box{paper.x + edge, paper.y + edge, paper.width - 2 * edge, paper.height - 2 * edge};
    }
    const uint8_t level = paper_level(grey, inner);
    if (level < least_paper_level) return 100.0;
    const uint8_t threshold = ink_threshold(level);
    const std::vector<uint8_t> dust =
        lept::small_components(grey, threshold, mm_to_pixels(1.0, grey.dpi));
    if (dust.empty()) return 100.0;  // could not judge: call it ink, keep the side

    // Ink is counted by the square millimetre, so that a thin signature
    // counts for the area it covers rather than its few pixels of stroke.
    const uint32_t cell = mm_to_pixels(1.0, grey.dpi);
    uint64_t cells = 0;
    uint64_t inked = 0;
    for (uint32_t cy = inner.y; cy + cell <= inner.y + inner.height; cy += cell) {
        for (uint32_t cx = inner.x; cx + cell <= inner.x + inner.width; cx += cell) {
            ++cells;
            bool has_ink = false;
            for (uint32_t y = cy; y < cy + cell && !has_ink; ++y) {
                const size_t row = size_t{y} * grey.width;
                for (uint32_t x = cx; x < cx + cell; ++x) {
                    if ((grey.pixels[row + x] < threshold && dust[row + x] == 0) ||
                        coloured(side, row + x)) {
                        has_ink = true;
                        break;
                    }
                }
            }
            if (has_ink) ++inked;
        }
    }
    if (cells == 0) return 100.0;
    return 100.0 * static_cast<double>(inked) / static_cast<double>(cells);
}

}  // namespace velmo::cleanup
