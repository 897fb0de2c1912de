// Turning a page held in memory by 90, 180 or 270 degrees, a strip of turned
// rows at a time, at 1, 8 or 24 bits per pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo {

// Bytes a page buffer must hold beyond its last row: the kernels read whole
// words at the edge of the page.
inline constexpr std::size_t kPageReadSlack = 8;

// A page in memory: height rows of row_bytes (RowSize of bits and width),
// top row first, followed by kPageReadSlack readable bytes.
struct PageImage {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;  // 1, 8 or 24
    uint32_t row_bytes = 0;
};

// The position in the unturned page of pixel (x, y) of a page turned
// clockwise by 90, 180 or 270 degrees to new_width x new_height.
inline void PosBefore90Deg(uint32_t& x, uint32_t& y, uint32_t new_width, uint32_t) {
    uint32_t turned_x = x;
    x = y;
    y = new_width - 1 - turned_x;
}
inline void PosBefore180Deg(uint32_t& x, uint32_t& y, uint32_t new_width, uint32_t new_height) {
    x = new_width - 1 - x;
    y = new_height - 1 - y;
}
inline void PosBefore270Deg(uint32_t& x, uint32_t& y, uint32_t, uint32_t new_height) {
    uint32_t turned_x = x;
    x = new_height - 1 - y;
    y = turned_x;
}

// An 8 x 8 bit matrix, row k in byte 7 - k (row 0 the high byte), column j
// in bit 7 - j of its byte; returns its transpose in the same layout.
uint64_t transpose_bits(uint64_t matrix);

// A 32 x 32 bit matrix, one row per word, column 0 in the high bit:
// transposed in place, five rounds that swap ever smaller blocks across the
// diagonal (16 x 16, then 8 x 8, ... 1 x 1).
void transpose_bits32(std::array<uint32_t, 32>& rows);

// Size of the page after a turn by angle (90, 180 or 270).
struct TurnedSize {
    uint32_t width;
    uint32_t height;
};
TurnedSize turned_size(const PageImage& page, int angle);

// Writes rows first .. first + count - 1 of the page turned clockwise by
// angle (90, 180 or 270) to out, one after the other, each RowSize(bits,
// turned width) bytes; at 1 bit the bits beyond a row's last pixel are 0.
void turn_rows(const PageImage& page, int angle, uint32_t first, uint32_t count, uint8_t* out);

}  // namespace velmo
