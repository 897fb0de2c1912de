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
    for (size_t i = 0; i < count; ++i, rgb += side.channels) {
        // Rec. 601 weights in eighths of 256: what a scanner's grey mode gives.
        grey.pixels[i] = static_cast<uint8_t>((rgb[0] * 77u + rgb[1] * 150u + rgb[2] * 29u) >> 8);
    }
    return grey;
}

uint8_t paper_level(const GreyView& grey, const Box& region) {
    std::array<uint64_t, 256> histogram{};
    // Every second pixel of every second row is plenty for a histogram.
    for (uint32_t y = region.y; y < region.y + region.height; y += 2) {
        for (uint32_t x = region.x; x < region.x + region.width; x += 2) {
            ++histogram[grey.at(x, y)];
        }
    }
    uint64_t total = 0;
    for (uint64_t n : histogram) total += n;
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
