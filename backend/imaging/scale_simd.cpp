// Block loops of the scaling stages: SSSE3 for dropping, AVX2 for widening. Row data is always
// loaded before anything is stored over it: a block's store ends at most where the next block's
// load begins, since no more bytes are kept than were read.
#if defined(__x86_64__)
#include "backend/imaging/scale_simd.h"

#include <immintrin.h>

namespace velmo::scale_simd {

using scale_plans::Shuffle;
using scale_plans::VoteBlock;
using scale_plans::WidenUnit;

namespace {

__attribute__((target("ssse3"))) inline __m128i load(const void* at) {
    return _mm_load_si128(static_cast<const __m128i*>(at));
}
__attribute__((target("ssse3"))) inline __m128i loadu(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
__attribute__((target("ssse3"))) inline void storeu(uint8_t* at, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}

// 1 where the byte is below the threshold, else 0.
__attribute__((target("ssse3"))) inline __m128i dark_ones(__m128i bytes, __m128i threshold) {
    return _mm_min_epu8(_mm_subs_epu8(threshold, bytes), _mm_set1_epi8(1));
}

__attribute__((target("avx2"))) inline __m256i load256(const void* at) {
    return _mm256_load_si256(static_cast<const __m256i*>(at));
}

// Sixteen 16-bit results of a unit from its shuffled (left, right) pairs.
__attribute__((target("avx2"))) inline __m256i weigh(__m256i pairs, const WidenUnit& u) {
    return _mm256_mulhi_epu16(_mm256_maddubs_epi16(pairs, load256(u.weights)),
                              load256(u.reciprocal));
}

__attribute__((target("avx2"))) inline __m256i unit_values(const uint8_t* src, const WidenUnit& u,
                                                           bool bw, __m256i threshold) {
    const __m256i window = _mm256_inserti128_si256(_mm256_castsi128_si256(loadu(src + u.base[0])),
                                                   loadu(src + u.base[1]), 1);
    const __m256i pairs = _mm256_shuffle_epi8(window, load256(u.pairs));
    if (!bw) return weigh(pairs, u);
    // A device byte is the left byte of its pair; an inserted one is
    // threshold - the weighted darkness (2 for a dark byte), at least 0.
    const __m256i low_bytes = _mm256_set1_epi16(0xFF);
    const __m256i dark = _mm256_min_epu8(_mm256_subs_epu8(threshold, pairs), _mm256_set1_epi8(1));
    const __m256i darkness = weigh(_mm256_add_epi8(dark, dark), u);
    const __m256i inserted = _mm256_subs_epu16(_mm256_and_si256(threshold, low_bytes), darkness);
    const __m256i device = load256(u.device_byte);
    const __m256i mixed =
        _mm256_or_si256(_mm256_and_si256(device, pairs), _mm256_andnot_si256(device, inserted));
    return _mm256_and_si256(mixed, low_bytes);
}

}  // namespace

__attribute__((target("ssse3"))) void pack_blocks(uint8_t* row, const Shuffle* pack,
                                                  const uint32_t* kept_before, uint32_t blocks,
                                                  uint32_t block_bytes, uint32_t pixel_bytes) {
    for (uint32_t b = 0; b < blocks; ++b) {
        const __m128i in = loadu(row + b * block_bytes);
        storeu(row + kept_before[b] * pixel_bytes, _mm_shuffle_epi8(in, load(pack[b].lane)));
    }
}

__attribute__((target("ssse3"))) void vote_blocks(uint8_t* row, const Shuffle* pack,
                                                  const VoteBlock* votes,
                                                  const uint32_t* kept_before, uint32_t blocks,
                                                  uint8_t threshold) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    const __m128i last_lane = _mm_set1_epi8(15);
    const __m128i all = _mm_set1_epi8(-1);
    // Running counts of dark columns, wrapping at 256: a group's count is a
    // difference of two, never above 16.
    __m128i previous = _mm_setzero_si128(), carry = _mm_setzero_si128();
    for (uint32_t b = 0; b < blocks; ++b) {
        const VoteBlock& v = votes[b];
        const __m128i in = loadu(row + b * scale_plans::kGreyBlock);
        __m128i count = dark_ones(in, t);
        count = _mm_add_epi8(count, _mm_slli_si128(count, 1));
        count = _mm_add_epi8(count, _mm_slli_si128(count, 2));
        count = _mm_add_epi8(count, _mm_slli_si128(count, 4));
        count = _mm_add_epi8(count, _mm_slli_si128(count, 8));
        count = _mm_add_epi8(count, carry);
        const __m128i before =
            _mm_or_si128(_mm_shuffle_epi8(previous, load(v.before_group_in_previous)),
                         _mm_shuffle_epi8(count, load(v.before_group_in_this)));
        const __m128i dark = _mm_sub_epi8(count, before);
        const __m128i black = _mm_cmpeq_epi8(_mm_max_epu8(dark, load(v.dark_needed)), dark);
        const __m128i copy = load(v.copy);
        const __m128i value = _mm_or_si128(_mm_and_si128(copy, in),
                                           _mm_andnot_si128(copy, _mm_xor_si128(black, all)));
        storeu(row + kept_before[b], _mm_shuffle_epi8(value, load(pack[b].lane)));
        previous = count;
        carry = _mm_shuffle_epi8(count, last_lane);
    }
}

__attribute__((target("avx2"))) void widen_units(const uint8_t* src, uint8_t* out,
                                                 const WidenUnit* units, uint32_t count, bool bw,
                                                 uint8_t threshold) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    // The pack interleaves the halves of two units; the permutation puts
    // each unit's sixteen bytes back together.
    constexpr int kUnitsInOrder = 0xD8;
    uint32_t u = 0;
    for (; u + 2 <= count; u += 2) {
        const __m256i first = unit_values(src, units[u], bw, t);
        const __m256i second = unit_values(src, units[u + 1], bw, t);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + scale_plans::kUnitBytes * u),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), kUnitsInOrder));
    }
    if (u < count) {
        const __m256i values = unit_values(src, units[u], bw, t);
        storeu(out + scale_plans::kUnitBytes * u,
               _mm256_castsi256_si128(
                   _mm256_permute4x64_epi64(_mm256_packus_epi16(values, values), kUnitsInOrder)));
    }
}

}  // namespace velmo::scale_simd
#endif
