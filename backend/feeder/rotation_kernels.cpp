// The turn of a page in memory. A quarter turn is a transpose with one axis
// reversed; it works on small square blocks so that the rows read and the
// rows written both stay in the cache: 16 x 16 bytes at 8 bits are turned
// inside vector registers, 32 x 32 bits at 1 bit in 32 words (8 x 8 bits in
// one word at the page's edges), and colour pixels are moved one at a time.
#include "backend/feeder/rotation_kernels.h"

#include <array>
#include <bit>
#include <cstring>

namespace velmo {
namespace {

// Turned columns per pass over the strip's rows, for colour pixels.
constexpr uint32_t kColourTile = 16;

// Sixteen bytes in a vector register (SSE2, NEON, or plain words where
// there are none).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
constexpr uint32_t kGreyBlock = 16;

Bytes16 load16(const uint8_t* at) {
    Bytes16 value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void store16(uint8_t* at, Bytes16 value) {
    std::memcpy(at, &value, sizeof value);
}

// Transposes a 16 x 16 byte matrix, one row per vector: four rounds of
// interleaving row i with row i + 8 (a perfect shuffle each) move every
// byte from (row, column) to (column, row).
// (__builtin_shufflevector takes constant lanes and is known to both GCC
// and Clang.)
void transpose_bytes(std::array<Bytes16, kGreyBlock>& rows) {
    for (int round = 0; round < 4; ++round) {
        std::array<Bytes16, kGreyBlock> next;
        for (uint32_t i = 0; i < kGreyBlock / 2; ++i) {
            next[2 * i] = __builtin_shufflevector(rows[i], rows[i + 8], 0, 16, 1, 17, 2, 18, 3, 19,
                                                  4, 20, 5, 21, 6, 22, 7, 23);
            next[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 8], 8, 24, 9, 25, 10, 26,
                                                      11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        }
        rows = next;
    }
}

constexpr std::array<uint8_t, 256> kReversedBits = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (v & (1u << bit)) r |= 0x80u >> bit;
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}();

// Pixels column .. column + 7 of a 1-bit row, leftmost in the high bit;
// pixels left of the row (a negative column) are 0. Bits right of the
// row's last pixel are whatever the buffer holds there.
uint8_t eight_pixels(const uint8_t* row, int64_t column) {
    if (column < 0) return static_cast<uint8_t>(row[0] >> -column);
    const uint8_t* at = row + (column >> 3);
    unsigned shift = static_cast<unsigned>(column & 7);
    if (shift == 0) return at[0];
    unsigned both = (unsigned{at[0]} << 8) | at[1];
    return static_cast<uint8_t>(both >> (8 - shift));
}

class Turn {
  public:
    Turn(const PageImage& page, int angle, uint32_t first, uint32_t count, uint8_t* out)
        : page_(page),
          size_(turned_size(page, angle)),
          clockwise_(angle == 90),
          first_(first),
          end_(first + count),
          out_(out),
          out_row_(page.bits_per_pixel == 1 ? (size_.width + 7) / 8
                                            : size_.width * (page.bits_per_pixel / 8)) {}

    void half() const;
    void quarter_grey() const;
    void quarter_colour() const;
    void quarter_bits() const;

  private:
    const uint8_t* source_row(uint32_t row) const {
        return page_.data + std::size_t{row} * page_.row_bytes;
    }
    uint8_t* out_row(uint32_t y) const { return out_ + std::size_t{y - first_} * out_row_; }
    // The unturned position of turned pixel (x, y) of a quarter turn.
    const uint8_t* source_pixel(uint32_t x, uint32_t y, uint32_t pixel_bytes) const {
        uint32_t sx = x, sy = y;
        if (clockwise_) {
            PosBefore90Deg(sx, sy, size_.width, size_.height);
        } else {
            PosBefore270Deg(sx, sy, size_.width, size_.height);
        }
        return source_row(sy) + std::size_t{sx} * pixel_bytes;
    }
    void grey_block(uint32_t x, uint32_t y) const;
    void bit_block32(uint32_t x, uint32_t y) const;
    void bit_blocks8(std::size_t byte_begin, std::size_t byte_end, uint32_t y_begin,
                     uint32_t y_end) const;

    PageImage page_;
    TurnedSize size_;
    bool clockwise_;
    uint32_t first_;
    uint32_t end_;
    uint8_t* out_;
    std::size_t out_row_;
};

void Turn::half() const {
    uint32_t width = page_.width;
    for (uint32_t y = first_; y < end_; ++y) {
        const uint8_t* from = source_row(page_.height - 1 - y);
        uint8_t* to = out_row(y);
        if (page_.bits_per_pixel == 1) {
            for (std::size_t b = 0; b < out_row_; ++b) {
                int64_t column = int64_t{width} - 8 - 8 * static_cast<int64_t>(b);
                to[b] = kReversedBits[eight_pixels(from, column)];
            }
        } else {
            uint32_t pixel = page_.bits_per_pixel / 8;
            for (uint32_t x = 0; x < width; ++x)
                std::memcpy(to + std::size_t{x} * pixel, from + std::size_t{width - 1 - x} * pixel,
                            pixel);
        }
    }
}

// Turned pixels x .. x + 15 of rows y .. y + 15, all inside the page.
void Turn::grey_block(uint32_t x, uint32_t y) const {
    std::array<Bytes16, kGreyBlock> rows;
    // Clockwise: turned column x + k is source row width - 1 - x - k, read
    // from source column y. Counter-clockwise: source row x + k, read from
    // source column height - 16 - y, whose bytes come out in reverse order.
    for (uint32_t k = 0; k < kGreyBlock; ++k) {
        rows[k] = clockwise_ ? load16(source_row(size_.width - 1 - x - k) + y)
                             : load16(source_row(x + k) + (size_.height - kGreyBlock - y));
    }
    transpose_bytes(rows);
    for (uint32_t j = 0; j < kGreyBlock; ++j)
        store16(out_row(y + j) + x, rows[clockwise_ ? j : kGreyBlock - 1 - j]);
}

void Turn::quarter_grey() const {
    uint32_t width = size_.width;
    uint32_t whole_x = width - width % kGreyBlock;
    uint32_t whole_end = end_ - (end_ - first_) % kGreyBlock;
    for (uint32_t x = 0; x < whole_x; x += kGreyBlock) {
        for (uint32_t y = first_; y < whole_end; y += kGreyBlock) grey_block(x, y);
    }
    // The columns and rows that do not fill a block.
    for (uint32_t row = first_; row < end_; ++row) {
        uint32_t from = row < whole_end ? whole_x : 0;
        for (uint32_t x = from; x < width; ++x) out_row(row)[x] = *source_pixel(x, row, 1);
    }
}

// Three-byte pixels are moved as four-byte words: the extra byte lands
// where the next pixel of the row goes and is overwritten by it (tiles run
// left to right). The last pixel of a row is moved exactly.
void Turn::quarter_colour() const {
    uint32_t width = size_.width;
    // Along a turned row the source pixel moves by one source row.
    std::ptrdiff_t step = clockwise_ ? -std::ptrdiff_t{page_.row_bytes} : page_.row_bytes;
    for (uint32_t x0 = 0; x0 < width; x0 += kColourTile) {
        uint32_t x1 = x0 + kColourTile < width ? x0 + kColourTile : width;
        uint32_t wide = (x1 == width ? x1 - 1 : x1) - x0;
        for (uint32_t y = first_; y < end_; ++y) {
            uint8_t* to = out_row(y) + std::size_t{x0} * 3;
            const uint8_t* from = source_pixel(x0, y, 3);
            for (uint32_t i = 0; i < wide; ++i, to += 3, from += step) {
                uint32_t word;
                std::memcpy(&word, from, 4);
                std::memcpy(to, &word, 4);
            }
            if (wide != x1 - x0) std::memcpy(to, from, 3);
        }
    }
}

// One round of the transpose: in every pair of rows k and k + J (k with bit
// J clear), the right J x J block of row k trades places with the left one
// of row k + J.
template <uint32_t J>
void swap_blocks(std::array<uint32_t, 32>& rows, uint32_t mask) {
    for (uint32_t k = 0; k < 32; k = (k + J + 1) & ~J) {
        uint32_t t = (rows[k] ^ (rows[k + J] >> J)) & mask;
        rows[k] ^= t;
        rows[k + J] ^= t << J;
    }
}

// Pixels column .. column + 31 of a 1-bit row, leftmost in the high bit;
// the column and the 31 after it lie inside the row. Reads the eight bytes
// from the column's byte on, which the row's padding or the page's read
// slack holds.
uint32_t thirty_two_pixels(const uint8_t* row, uint32_t column) {
    uint64_t word;
    std::memcpy(&word, row + (column >> 3), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return static_cast<uint32_t>((word << (column & 7)) >> 32);
}

void store_big_endian(uint8_t* at, uint32_t word) {
    at[0] = static_cast<uint8_t>(word >> 24);
    at[1] = static_cast<uint8_t>(word >> 16);
    at[2] = static_cast<uint8_t>(word >> 8);
    at[3] = static_cast<uint8_t>(word);
}

// Turned pixels x .. x + 31 of turned rows y .. y + 31, all inside the page
// (x a multiple of 32): a word from each of 32 source rows, transposed.
void Turn::bit_block32(uint32_t x, uint32_t y) const {
    std::array<uint32_t, 32> rows;
    for (uint32_t k = 0; k < 32; ++k) {
        rows[k] = clockwise_ ? thirty_two_pixels(source_row(size_.width - 1 - x - k), y)
                             : thirty_two_pixels(source_row(x + k), size_.height - 32 - y);
    }
    transpose_bits32(rows);
    for (uint32_t j = 0; j < 32; ++j)
        store_big_endian(out_row(y + j) + x / 8, rows[clockwise_ ? j : 31 - j]);
}

// Output bytes [byte_begin, byte_end) of turned rows [y_begin, y_end), an
// 8 x 8 bit block at a time.
void Turn::bit_blocks8(std::size_t byte_begin, std::size_t byte_end, uint32_t y_begin,
                       uint32_t y_end) const {
    uint32_t width = size_.width;
    for (std::size_t b = byte_begin; b < byte_end; ++b) {
        for (uint32_t y = y_begin; y < y_end; y += 8) {
            // Eight source rows, one per turned pixel of this output byte,
            // eight source pixels each, one per turned row y .. y + 7.
            uint64_t matrix = 0;
            for (uint32_t k = 0; k < 8; ++k) {
                uint32_t x = static_cast<uint32_t>(8 * b) + k;
                uint8_t pixels = 0;
                if (x < width) {
                    pixels = clockwise_
                                 ? eight_pixels(source_row(width - 1 - x), y)
                                 : eight_pixels(source_row(x), int64_t{size_.height} - 8 - y);
                }
                matrix |= uint64_t{pixels} << (56 - 8 * k);
            }
            matrix = transpose_bits(matrix);
            for (uint32_t j = 0; j < 8 && y + j < y_end; ++j) {
                uint32_t m = clockwise_ ? j : 7 - j;
                out_row(y + j)[b] = static_cast<uint8_t>(matrix >> (56 - 8 * m));
            }
        }
    }
}

// Whole 32 x 32 blocks where they fit; the columns and rows left over go
// through 8 x 8 blocks, which also clear the bits beyond the last pixel.
void Turn::quarter_bits() const {
    uint32_t whole_x = size_.width - size_.width % 32;
    uint32_t whole_end = end_ - (end_ - first_) % 32;
    for (uint32_t y = first_; y < whole_end; y += 32) {
        for (uint32_t x = 0; x < whole_x; x += 32) bit_block32(x, y);
    }
    bit_blocks8(whole_x / 8, out_row_, first_, whole_end);
    bit_blocks8(0, out_row_, whole_end, end_);
}

}  // namespace

uint64_t transpose_bits(uint64_t m) {
    uint64_t t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAull;
    m ^= t ^ (t << 7);
    t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCull;
    m ^= t ^ (t << 14);
    t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ull;
    m ^= t ^ (t << 28);
    return m;
}

void transpose_bits32(std::array<uint32_t, 32>& rows) {
    swap_blocks<16>(rows, 0x0000FFFFu);
    swap_blocks<8>(rows, 0x00FF00FFu);
    swap_blocks<4>(rows, 0x0F0F0F0Fu);
    swap_blocks<2>(rows, 0x33333333u);
    swap_blocks<1>(rows, 0x55555555u);
}

TurnedSize turned_size(const PageImage& page, int angle) {
    if (angle == 180) return {page.width, page.height};
    return {page.height, page.width};
}

void turn_rows(const PageImage& page, int angle, uint32_t first, uint32_t count, uint8_t* out) {
    Turn turn(page, angle, first, count, out);
    if (angle == 180) {
        turn.half();
    } else if (page.bits_per_pixel == 1) {
        turn.quarter_bits();
    } else if (page.bits_per_pixel == 8) {
        turn.quarter_grey();
    } else {
        turn.quarter_colour();
    }
}

}  // namespace velmo
