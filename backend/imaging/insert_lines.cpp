// The lines inserted between two widened rows.
#include <algorithm>
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/imaging/scaling.h"
#include "backend/imaging/scaling_reference.h"
#include "log/debug_log.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include "backend/imaging/insert_lines_neon.h"
#endif

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

// x / d as (x * ceil(2^16 / d)) >> 16: exact for x <= 255 d while d <= 16.
constexpr uint32_t kLargestReciprocalDivisor = 16;

#if defined(__x86_64__)
// line = (wp * p + wq * q) / (wp + wq) per byte, 16 bytes at a time in
// 16-bit lanes (SSE2 is part of every x86-64), the rest one by one.
uint32_t weigh_wide(const uint8_t* p, const uint8_t* q, uint8_t* line, uint32_t bytes, uint32_t wp,
                    uint32_t wq, uint32_t m) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i vp = _mm_set1_epi16(static_cast<short>(wp));
    const __m128i vq = _mm_set1_epi16(static_cast<short>(wq));
    const __m128i vm = _mm_set1_epi16(static_cast<short>(m));
    uint32_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), vp),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), vq));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), vp),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), vq));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + k),
                         _mm_packus_epi16(_mm_mulhi_epu16(lo, vm), _mm_mulhi_epu16(hi, vm)));
    }
    return k;
}

uint32_t or_wide(const uint8_t* p, const uint8_t* q, uint8_t* line, uint32_t bytes) {
    uint32_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + k), _mm_or_si128(a, b));
    }
    return k;
}
#elif defined(__aarch64__)
using insert_neon::or_wide;
using insert_neon::weigh_wide;
#else
// No vector unit known: the byte loops do all.
uint32_t weigh_wide(const uint8_t*, const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t,
                    uint32_t) {
    return 0;
}
uint32_t or_wide(const uint8_t*, const uint8_t*, uint8_t*, uint32_t) {
    return 0;
}
#endif

enum class Rows { grey, black_white, grey_of_black_white };

int insert(uint8_t* const* lines, uint32_t bytes, Rows rows, int i, int n, bool fast) {
    if (n == 0) {
        DBG_WARN("insert 0 line\n");
        return 0;
    }
    if (n < 0 || i < 1) return 0;
    // The row just written moves below the lines made between it and the
    // row before.
    std::memmove(lines[i + n], lines[i], bytes);
    const uint8_t* q = lines[i + n];
    const uint8_t* p = lines[i - 1];
    for (int t = 0; t < n; ++t) {
        uint8_t* line = lines[i + t];
        if (rows != Rows::grey) {
            // Bits the two rows agree on stay; where they differ the middle
            // line turns black and the lines before (after) it follow the
            // upper (lower) row.
            const int middle = n / 2;
            if (t == middle && rows == Rows::grey_of_black_white) {
                for (uint32_t k = 0; k < bytes; ++k) line[k] = std::min(p[k], q[k]);
            } else if (t == middle) {
                for (uint32_t k = fast ? or_wide(p, q, line, bytes) : 0; k < bytes; ++k)
                    line[k] = static_cast<uint8_t>(p[k] | q[k]);
            } else {
                std::memmove(line, t < middle ? p : q, bytes);
            }
        } else {
            const uint32_t wp = static_cast<uint32_t>(n - t), wq = static_cast<uint32_t>(t + 1);
            const uint32_t d = static_cast<uint32_t>(n + 1);
            if (d <= kLargestReciprocalDivisor) {
                const uint32_t m = ((1u << 16) + d - 1) / d;
                for (uint32_t k = fast ? weigh_wide(p, q, line, bytes, wp, wq, m) : 0; k < bytes;
                     ++k) {
                    line[k] = static_cast<uint8_t>(((wp * p[k] + wq * q[k]) * m) >> 16);
                }
            } else {
                for (uint32_t k = 0; k < bytes; ++k) {
                    line[k] = static_cast<uint8_t>((wp * p[k] + wq * q[k]) / d);
                }
            }
        }
    }
    return 0;
}

}  // namespace

int insert_lines(uint8_t* const* lines, uint32_t row_bytes, bool bw, int i, int n) {
    return insert(lines, row_bytes, bw ? Rows::black_white : Rows::grey, i, n, true);
}

int insert_grey_of_bw_lines(uint8_t* const* lines, uint32_t row_bytes, int i, int n) {
    return insert(lines, row_bytes, Rows::grey_of_black_white, i, n, true);
}

int insert_lines_reference(uint8_t* const* lines, uint32_t row_bytes, bool bw, int i, int n) {
    return insert(lines, row_bytes, bw ? Rows::black_white : Rows::grey, i, n, false);
}

}  // namespace velmo
