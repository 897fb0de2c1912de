// Block loops of the scaling stages with NEON table lookups, byte for byte
// those of the x86 loops. A lookup lane of 0x80 gives 0 here too (any index
// past 15 does). Row data is always loaded before anything is stored over
// it: a block's store ends at most where the next block's load begins.
#if defined(__aarch64__)
#include <arm_neon.h>

#include "backend/imaging/scale_simd.h"

namespace velmo::scale_simd {

using scale_plans::Shuffle;
using scale_plans::VoteBlock;
using scale_plans::WidenUnit;

namespace {

// 1 where the byte is below the threshold, else 0.
inline uint8x16_t dark_ones(uint8x16_t bytes, uint8x16_t threshold) {
    return vminq_u8(vqsubq_u8(threshold, bytes), vdupq_n_u8(1));
}

// The bytes moved up by n lanes, zeros coming in at lane 0.
template <int n>
inline uint8x16_t shift_up(uint8x16_t bytes) {
    return vextq_u8(vdupq_n_u8(0), bytes, 16 - n);
}

// Eight 16-bit results of a half unit from its (left, right) byte pairs:
// (wl * left + wr * right) * reciprocal >> 16; the weights are small and
// positive, so the sum stays far below 2^15.
inline uint16x8_t weigh(uint8x16_t pairs, const int8_t* weights, const uint16_t* reciprocal) {
    const uint16x8_t bytes = vreinterpretq_u16_u8(pairs);
    const uint16x8_t w = vreinterpretq_u16_s8(vld1q_s8(weights));
    const uint16x8_t low_byte = vdupq_n_u16(0xFF);
    const uint16x8_t sum = vmlaq_u16(vmulq_u16(vandq_u16(bytes, low_byte), vandq_u16(w, low_byte)),
                                     vshrq_n_u16(bytes, 8), vshrq_n_u16(w, 8));
    const uint16x8_t r = vld1q_u16(reciprocal);
    return vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(sum), vget_low_u16(r)), 16),
                        vshrn_n_u32(vmull_high_u16(sum, r), 16));
}

// One half (eight output bytes) of a unit.
inline uint8x8_t half_values(const uint8_t* src, const WidenUnit& u, int half, bool bw,
                             uint8_t threshold) {
    const uint8x16_t window = vld1q_u8(src + u.base[half]);
    const uint8x16_t pairs = vqtbl1q_u8(window, vld1q_u8(u.pairs + 16 * half));
    const int8_t* weights = u.weights + 16 * half;
    const uint16_t* reciprocal = u.reciprocal + 8 * half;
    if (!bw) return vqmovun_s16(vreinterpretq_s16_u16(weigh(pairs, weights, reciprocal)));
    // A device byte is the left byte of its pair; an inserted one is
    // threshold - the weighted darkness (2 for a dark byte), at least 0.
    const uint8x16_t dark = dark_ones(pairs, vdupq_n_u8(threshold));
    const uint16x8_t darkness = weigh(vaddq_u8(dark, dark), weights, reciprocal);
    const uint16x8_t inserted = vqsubq_u16(vdupq_n_u16(threshold), darkness);
    const uint16x8_t mixed =
        vbslq_u16(vld1q_u16(u.device_byte + 8 * half), vreinterpretq_u16_u8(pairs), inserted);
    return vmovn_u16(mixed);
}

}  // namespace

void pack_blocks(uint8_t* row, const Shuffle* pack, const uint32_t* kept_before, uint32_t blocks,
                 uint32_t block_bytes, uint32_t pixel_bytes) {
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8x16_t in = vld1q_u8(row + b * block_bytes);
        vst1q_u8(row + kept_before[b] * pixel_bytes, vqtbl1q_u8(in, vld1q_u8(pack[b].lane)));
    }
}

void vote_blocks(uint8_t* row, const Shuffle* pack, const VoteBlock* votes,
                 const uint32_t* kept_before, uint32_t blocks, uint8_t threshold) {
    const uint8x16_t t = vdupq_n_u8(threshold);
    // Running counts of dark columns, wrapping at 256: a group's count is a
    // difference of two, never above 16.
    uint8x16_t previous = vdupq_n_u8(0), carry = vdupq_n_u8(0);
    for (uint32_t b = 0; b < blocks; ++b) {
        const VoteBlock& v = votes[b];
        const uint8x16_t in = vld1q_u8(row + b * scale_plans::kGreyBlock);
        uint8x16_t count = dark_ones(in, t);
        count = vaddq_u8(count, shift_up<1>(count));
        count = vaddq_u8(count, shift_up<2>(count));
        count = vaddq_u8(count, shift_up<4>(count));
        count = vaddq_u8(count, shift_up<8>(count));
        count = vaddq_u8(count, carry);
        const uint8x16_t before =
            vorrq_u8(vqtbl1q_u8(previous, vld1q_u8(v.before_group_in_previous)),
                     vqtbl1q_u8(count, vld1q_u8(v.before_group_in_this)));
        const uint8x16_t dark = vsubq_u8(count, before);
        const uint8x16_t black = vcgeq_u8(dark, vld1q_u8(v.dark_needed));
        const uint8x16_t value = vbslq_u8(vld1q_u8(v.copy), in, vmvnq_u8(black));
        vst1q_u8(row + kept_before[b], vqtbl1q_u8(value, vld1q_u8(pack[b].lane)));
        previous = count;
        carry = vdupq_laneq_u8(count, 15);
    }
}

void widen_units(const uint8_t* src, uint8_t* out, const WidenUnit* units, uint32_t count, bool bw,
                 uint8_t threshold) {
    for (uint32_t u = 0; u < count; ++u) {
        const uint8x16_t values = vcombine_u8(half_values(src, units[u], 0, bw, threshold),
                                              half_values(src, units[u], 1, bw, threshold));
        vst1q_u8(out + scale_plans::kUnitBytes * u, values);
    }
}

}  // namespace velmo::scale_simd
#endif
