#include "backend/cleanup/blank_side.h"

#include "backend/cleanup/leptonica_seam.h"

namespace velmo::cleanup {

double ink_percent(const GreyView& grey, const Box& paper) {
    const uint32_t edge = mm_to_pixels(5.0, grey.dpi);
    Box inner = paper;
    if (paper.width > 4 * edge && paper.height > 4 * edge) {
        inner =
            Box{paper.x + edge, paper.y + edge, paper.width - 2 * edge, paper.height - 2 * edge};
    }
    const uint8_t threshold = ink_threshold(paper_level(grey, inner));
    const std::vector<uint8_t> dust =
        lept::small_components(grey, threshold, mm_to_pixels(0.5, grey.dpi));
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
                    if (grey.pixels[row + x] < threshold && dust[row + x] == 0) {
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
