#include "tools/virtual-scanner/core/test_chart.h"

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
        case kRed: return static_cast<uint8_t>(x >> 1);                 // ramps across
        case kGreen: return static_cast<uint8_t>(y >> 1);               // ramps down
        case kBlue: return static_cast<uint8_t>(((x + y) >> 2) ^ (page * 0x55u));
        default: return static_cast<uint8_t>(((x >> 1) + (y >> 2)) & 0xFF);
    }
}

}  // namespace

uint8_t chart(uint32_t page, uint32_t x, uint32_t y, uint32_t channel) {
    if ((x & kGridMask) == 0 || (y & kGridMask) == 0) return 0;
    switch (tile_of(page, x, y)) {
        case Tile::White:
            return ((x & kHairlineMask) == 0 || (y & kHairlineMask) == 0) ? 128 : 255;
        case Tile::Black: return 0;
        case Tile::Gradient: break;
    }
    return gradient(page, x, y, channel);
}

void chart_line(uint32_t page, uint32_t x0, uint32_t y, uint32_t width, uint32_t channels,
                uint8_t* out) {
    const uint32_t first = channels == 1 ? kGrey : kRed;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t x = x0 + i;
        for (uint32_t c = 0; c < channels; ++c) *out++ = chart(page, x, y, first + c);
    }
}

}  // namespace velmo::vscan
