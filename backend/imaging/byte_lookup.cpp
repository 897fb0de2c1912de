// A byte shuffle looks up 16 entries. The table is cut into sixteen rows of
// 16 entries, kept as the differences (xor) of neighbouring rows; a byte
// whose high nibble is h takes from rows 0 .. h, and the differences add up
// to row h. Two chains of eight rows serve the bytes below and from 128, so
// that a shuffle index counts down from the byte's value without wrapping:
// a negative index gives 0.
#include "backend/imaging/byte_lookup.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmo::byte_lookup {

void apply_plain(const uint8_t* table, uint8_t* row, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) row[i] = table[row[i]];
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) void apply_avx2(const uint8_t* table, uint8_t* row,
                                                uint32_t count) {
    __m256i rows[16];
    for (int r = 0; r < 16; ++r) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * r));
        const __m128i before =
            r % 8 == 0 ? _mm_setzero_si128()
                       : _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * (r - 1)));
        rows[r] = _mm256_broadcastsi128_si256(_mm_xor_si128(entries, before));
    }
    const __m256i step = _mm256_set1_epi8(16);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    uint32_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k));
        // Signed, below 128 the byte itself and from 128 the byte - 128;
        // the other half starts negative and stays so.
        __m256i low_index = in, high_index = _mm256_xor_si256(in, high);
        __m256i out = _mm256_setzero_si256();
        for (int r = 0; r < 8; ++r) {
            out = _mm256_xor_si256(out, _mm256_shuffle_epi8(rows[r], low_index));
            out = _mm256_xor_si256(out, _mm256_shuffle_epi8(rows[r + 8], high_index));
            low_index = _mm256_subs_epi8(low_index, step);
            high_index = _mm256_subs_epi8(high_index, step);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + k), out);
    }
    apply_plain(table, row + k, count - k);
}

bool avx2_supported() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#endif

void apply(const uint8_t* table, uint8_t* row, uint32_t count) {
#if defined(__x86_64__)
    if (avx2_supported()) {
        apply_avx2(table, row, count);
        return;
    }
#elif defined(__aarch64__)
    apply_neon(table, row, count);
    return;
#endif
    apply_plain(table, row, count);
}

}  // namespace velmo::byte_lookup
