// Packing grey rows to one bit per pixel by the black/white threshold.
#include "backend/imaging/gray_to_bw.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "backend/imaging/short_row.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include "backend/imaging/gray_to_bw_neon.h"
#endif

namespace velmo {

namespace {

// Byte b with its bits in the reverse order: a compare mask has the first
// pixel in its lowest bit, the packed row wants it in the highest.
constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit) r |= ((b >> bit) & 1) << (7 - bit);
        table[static_cast<size_t>(b)] = static_cast<uint8_t>(r);
    }
    return table;
}();

// Packs pixels 0 .. n - 1 into out byte by byte; each byte is made from its
// eight grey bytes before it is stored, so out may be src itself. Bits are
// added to what out holds unless overwrite is set.
void pack(const uint8_t* src, uint8_t* out, uint32_t n, uint8_t threshold, bool overwrite) {
    uint32_t i = 0;
#if defined(__x86_64__)
    // The signed compare of bytes with their top bit flipped is the unsigned one.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    for (; i + 16 <= n; i += 16) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const unsigned dark = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmplt_epi8(_mm_xor_si128(grey, flip), limit)));
        const uint8_t hi = kReversed[dark & 0xFF], lo = kReversed[dark >> 8];
        uint8_t* at = out + i / 8;
        at[0] = overwrite ? hi : static_cast<uint8_t>(at[0] | hi);
        at[1] = overwrite ? lo : static_cast<uint8_t>(at[1] | lo);
    }
#elif defined(__aarch64__)
    i = gray_to_bw_neon::pack_wide(src, out, n, threshold, overwrite);
#endif
    for (; i < n; i += 8) {
        uint8_t bits = 0;
        for (uint32_t k = 0; k < 8 && i + k < n; ++k) {
            if (src[i + k] < threshold) bits = static_cast<uint8_t>(bits | (0x80u >> k));
        }
        uint8_t* at = out + i / 8;
        *at = overwrite ? bits : static_cast<uint8_t>(*at | bits);
    }
}

}  // namespace

void GrayToBW(const uint8_t* src, uint8_t* dst, uint32_t width, int add_pixel, uint8_t threshold) {
    const bool in_place = dst == nullptr;
    // Packing in place writes the caller's row: src is then not really const.
    uint8_t* out = in_place ? const_cast<uint8_t*>(src) : dst;
    if (add_pixel >= 0) {
        pack(src, out, width, threshold, in_place);
        return;
    }
    const int device = static_cast<int>(width) + add_pixel;
    if (device <= 0) {
        if (in_place) std::fill(out, out + (width + 7) / 8, uint8_t{0});
        return;
    }
    // The main pass stops before the last device pixel Q, P being the one
    // before it; both are read first, as packing in place overwrites them.
    const uint32_t n = static_cast<uint32_t>(device - 1);
    const int p = src[n > 0 ? n - 1 : 0], q = src[n];
    pack(src, out, n, threshold, in_place);
    if (in_place) std::fill(out + (n + 7) / 8, out + (width + 7) / 8, uint8_t{0});
    const int missing = -add_pixel;
    for (uint32_t i = n; i < width; ++i) {
        if (short_row::blended_parts(p, q, missing, static_cast<int>(i - n)) < threshold) {
            out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
        }
    }
}

void black_white_row(const uint8_t* src, uint8_t* dst, uint32_t width, int add_pixel,
                     uint8_t threshold, bool keep_grey) {
    if (!keep_grey) {
        GrayToBW(src, dst, width, add_pixel, threshold);
        return;
    }
    if (add_pixel >= 0) {
        std::memcpy(dst, src, width);
        return;
    }
    const int device = static_cast<int>(width) + add_pixel;
    if (device <= 0) {
        std::fill(dst, dst + width, uint8_t{255});
        return;
    }
    // The grey GrayToBW compares with its threshold for the pixels from the
    // last device pixel on.
    const uint32_t n = static_cast<uint32_t>(device - 1);
    const int p = src[n > 0 ? n - 1 : 0], q = src[n];
    std::memcpy(dst, src, n);
    for (uint32_t i = n; i < width; ++i) {
        dst[i] = static_cast<uint8_t>(
            short_row::blended_parts(p, q, -add_pixel, static_cast<int>(i - n)));
    }
}

}  // namespace velmo
