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

struct Cells {
    uint64_t all = 0;
    uint64_t inked = 0;

    double percent() const {
        return all ? 100.0 * static_cast<double>(inked) / static_cast<double>(all) : 100.0;
    }
};

// The cells of inner that hold a pixel darker than threshold in levels (or
// coloured in side).
Cells inked_cells(const SideImage& side, const std::vector<uint8_t>& levels, uint32_t width,
                  const Box& inner, uint8_t threshold, uint32_t cell) {
    Cells cells;
    for (uint32_t cy = inner.y; cy + cell <= inner.y + inner.height; cy += cell) {
        for (uint32_t cx = inner.x; cx + cell <= inner.x + inner.width; cx += cell) {
            ++cells.all;
            bool has_ink = false;
            for (uint32_t y = cy; y < cy + cell && !has_ink; ++y) {
                const size_t row = size_t{y} * width;
                for (uint32_t x = cx; x < cx + cell; ++x) {
                    if (levels[row + x] < threshold || coloured(side, row + x)) {
                        has_ink = true;
                        break;
                    }
                }
            }
            if (has_ink) ++cells.inked;
        }
    }
    return cells;
}

// Dust does not come in this many specks: a side with more inked square
// millimetres than this before dust is removed holds print, and the
// removal can be spared.
constexpr uint64_t surely_printed_cells = 300;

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
    // Ink is counted by the square millimetre, so that a thin signature
    // counts for the area it covers rather than its few pixels of stroke.
    const uint32_t cell = mm_to_pixels(1.0, grey.dpi);
    const Cells with_dust = inked_cells(side, grey.pixels, grey.width, inner, threshold, cell);
    if (with_dust.inked >= surely_printed_cells || with_dust.inked == 0) return with_dust.percent();

    const auto dust = lept::small_components(grey, threshold, mm_to_pixels(1.0, grey.dpi));
    if (!dust) return 100.0;  // could not judge: call it ink, keep the side
    std::vector<uint8_t> ink = grey.pixels;
    for (size_t pixel : *dust) ink[pixel] = 255;
    return inked_cells(side, ink, grey.width, inner, threshold, cell).percent();
}

}  // namespace velmo::cleanup
