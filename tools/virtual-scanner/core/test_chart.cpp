#include "tools/virtual-scanner/core/test_chart.h"

#include <algorithm>
#include <cstring>

namespace velmo::vscan {

namespace {

// Sizes are powers of two so the line generator stays a few shifts per byte.
constexpr uint32_t kTileShift = 9;      // 512-pixel tiles: solid black/white ones give hard edges
constexpr uint32_t kGridMask = 127;     // a one-pixel black grid line every 128 pixels
constexpr uint32_t kHairlineMask = 31;  // inside the white tiles a grey hairline every 32 pixels

enum class Tile { Gradient, White, Black };

Tile tile_of(uint32_t page, uint32_t x, uint32_t y) {
    uint32_t t = ((x >> kTileShift) + 2 * (y >> kTileShift) + page) & 3;
    if (t == 1) return Tile::White;
    if (t == 3) return Tile::Black;
    return Tile::Gradient;
}

uint8_t gradient(uint32_t page, uint32_t x, uint32_t y, uint32_t channel) {
    switch (channel) {
        case kRed:
            return static_cast<uint8_t>(x >> 1);  // ramps across
        case kGreen:
            return static_cast<uint8_t>(y >> 2);  // ramps down
        case kBlue:
            return static_cast<uint8_t>((x >> 2) ^ (page * 0x55u));
        default:
            return static_cast<uint8_t>(((x >> 1) + (y >> 2)) & 0xFF);
    }
}

}  // namespace

uint8_t chart(uint32_t page, uint32_t x, uint32_t y, uint32_t channel) {
    if ((x & kGridMask) == 0 || (y & kGridMask) == 0) return 0;
    switch (tile_of(page, x, y)) {
        case Tile::White:
            return ((x & kHairlineMask) == 0 || (y & kHairlineMask) == 0) ? 128 : 255;
        case Tile::Black:
            return 0;
        case Tile::Gradient:
            break;
    }
    return gradient(page, x, y, channel);
}

// Rows change every fourth line (the vertical ramps step by 4 lines, tiles
// are 512 lines high) except where a grid line or a hairline starts or ends.
bool chart_row_repeats(uint32_t y) {
    return (y & 3) != 0 && ((y - 1) & kHairlineMask) != 0;
}

// The line is cut into runs that stay inside one tile, and each run is
// filled by the formula of its tile; the grid columns are blacked out after.
void chart_line(uint32_t page, uint32_t x0, uint32_t y, uint32_t width, uint32_t channels,
                uint8_t* out) {
    const std::size_t bytes = std::size_t{width} * channels;
    if ((y & kGridMask) == 0) {
        std::memset(out, 0, bytes);
        return;
    }
    const bool hairline_row = (y & kHairlineMask) == 0;
    const auto green = static_cast<uint8_t>(y >> 2);
    const auto page_bits = static_cast<uint8_t>(page * 0x55u);
    uint32_t x = x0;
    const uint32_t end = x0 + width;
    while (x < end) {
        const uint32_t run_end = std::min(end, ((x >> kTileShift) + 1) << kTileShift);
        uint8_t* at = out + std::size_t{x - x0} * channels;
        const std::size_t run_bytes = std::size_t{run_end - x} * channels;
        switch (tile_of(page, x, y)) {
            case Tile::Black:
                std::memset(at, 0, run_bytes);
                break;
            case Tile::White:
                if (hairline_row) {
                    std::memset(at, 128, run_bytes);
                    break;
                }
                std::memset(at, 255, run_bytes);
                for (uint32_t h = (x + kHairlineMask) & ~kHairlineMask; h < run_end;
                     h += kHairlineMask + 1) {
                    std::memset(out + std::size_t{h - x0} * channels, 128, channels);
                }
                break;
            case Tile::Gradient:
                if (channels == 1) {
                    for (uint32_t i = x; i < run_end; ++i)
                        *at++ = static_cast<uint8_t>((i >> 1) + (y >> 2));
                } else {
                    for (uint32_t i = x; i < run_end; ++i) {
                        at[0] = static_cast<uint8_t>(i >> 1);
                        at[1] = green;
                        at[2] = static_cast<uint8_t>((i >> 2) ^ page_bits);
                        at += 3;
                    }
                }
                break;
        }
        x = run_end;
    }
    for (uint32_t g = (x0 + kGridMask) & ~kGridMask; g < end; g += kGridMask + 1) {
        std::memset(out + std::size_t{g - x0} * channels, 0, channels);
    }
}

}  // namespace velmo::vscan
