// Pages of pixels addressed one by one, and their turn pixel by pixel: the
// reference the fast turns are held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "backend/feeder/page_files.h"

namespace velmo::test {

// A page held by the test, with pixels addressed one by one.
struct PixelPage {
    uint32_t width, height, bits;
    std::vector<uint8_t> bytes;

    PixelPage(uint32_t w, uint32_t h, uint32_t b)
        : width(w), height(h), bits(b), bytes(std::size_t{RowSize(b, w)} * h) {}

    uint32_t get(uint32_t x, uint32_t y) const {
        const uint8_t* row = bytes.data() + std::size_t{y} * RowSize(bits, width);
        if (bits == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
        if (bits == 8) return row[x];
        return uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
    }
    void set(uint32_t x, uint32_t y, uint32_t value) {
        uint8_t* row = bytes.data() + std::size_t{y} * RowSize(bits, width);
        if (bits == 1) {
            uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
            row[x / 8] = static_cast<uint8_t>(value ? row[x / 8] | mask : row[x / 8] & ~mask);
        } else if (bits == 8) {
            row[x] = static_cast<uint8_t>(value);
        } else {
            row[3 * x] = static_cast<uint8_t>(value >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(value);
        }
    }
};

// Random pixels; at 1 bit the unused low bits of each row are set, as a
// raw page may have them.
inline PixelPage random_page(uint32_t width, uint32_t height, uint32_t bits, unsigned seed) {
    PixelPage page(width, height, bits);
    std::mt19937 random(seed);
    for (auto& byte : page.bytes) byte = static_cast<uint8_t>(random());
    return page;
}

// The page turned clockwise by quarter turns, pixel by pixel: a quarter turn
// puts the top row into the rightmost column, read from top to bottom.
inline PixelPage turned(const PixelPage& page, int quarter_turns) {
    PixelPage out = page;
    for (int q = 0; q < quarter_turns; ++q) {
        PixelPage next(out.height, out.width, out.bits);
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x) next.set(out.height - 1 - y, x, out.get(x, y));
        out = next;
    }
    return out;
}

}  // namespace velmo::test
