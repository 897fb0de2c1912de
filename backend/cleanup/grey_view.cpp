#include "backend/cleanup/grey_view.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmo::cleanup {

GreyView grey_of(const SideImage& side) {
    GreyView grey;
    grey.width = side.width;
    grey.height = side.height;
    grey.dpi = side.dpi;
    const size_t count = size_t{side.width} * side.height;
    if (side.channels == 1) {
        grey.pixels.assign(side.bytes.begin(), side.bytes.begin() + static_cast<ptrdiff_t>(count));
        return grey;
    }
    grey.pixels.resize(count);
    const uint8_t* rgb = side.bytes.data();
    uint8_t* out = grey.pixels.data();
    // Indexed rather than stepped, the loop runs about a third faster.
    for (size_t i = 0; i < count; ++i) out[i] = luminance(rgb + i * 3);
    return grey;
}

uint8_t paper_level(const GreyView& grey, const Box& region) {
    // Every second pixel of every second row is plenty for a histogram.
    // Four partial histograms, so that runs of equal levels (paper) do not
    // wait on the same counter.
    std::array<std::array<uint32_t, 256>, 4> partial{};
    for (uint32_t y = region.y; y < region.y + region.height; y += 2) {
        const uint8_t* row = grey.pixels.data() + size_t{y} * grey.width;
        const uint32_t end = region.x + region.width;
        uint32_t x = region.x;
        for (; x + 6 < end; x += 8) {
            ++partial[0][row[x]];
            ++partial[1][row[x + 2]];
            ++partial[2][row[x + 4]];
            ++partial[3][row[x + 6]];
        }
        for (; x < end; x += 2) ++partial[0][row[x]];
    }
    std::array<uint64_t, 256> histogram{};
    uint64_t total = 0;
    for (size_t level = 0; level < 256; ++level) {
        for (const auto& counts : partial) histogram[level] += counts[level];
        total += histogram[level];
    }
    if (total == 0) return 255;
    // The 80th percentile: paper covers most of any page, ink rarely a fifth.
    uint64_t seen = 0;
    const uint64_t wanted = total - total / 5;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[static_cast<size_t>(level)];
        if (seen >= wanted) return static_cast<uint8_t>(level);
    }
    return 255;
}

uint8_t ink_threshold(uint8_t paper) {
    // Ink is at least 40 % darker than the paper; faint show-through from
    // the other side and pencil-light shading stay above that.
    return static_cast<uint8_t>(paper * 3 / 5);
}

uint32_t mm_to_pixels(double mm, uint32_t dpi) {
    const double pixels = std::round(mm * dpi / 25.4);
    return std::max<uint32_t>(1, static_cast<uint32_t>(pixels));
}

}  // namespace velmo::cleanup
