// ColorMatch with NEON, byte for byte the same as the per-pixel arithmetic.
//
// One pixel's eight corner nodes lie in four pairs of neighbouring nodes
// (the two values of the third index), each pair six bytes in a row; four
// 8-byte loads fetch them all (the table keeps slack past its last node).
// Two table lookups gather each output channel's eight node bytes, which
// are widened and multiplied by the pixel's eight weights; the sums are
// exact in 32 bits (at most 255 * 1024).
#if defined(__aarch64__)
#include <arm_neon.h>

#include "backend/imaging/color_match_kernels.h"

namespace velmo::color_kernels {

namespace {

using data_files::node_offset;

constexpr uint32_t kLastCellStart = 248;

// The corner pairs' bytes sit at 0-5, 8-13 of the first register and the
// same of the second; node byte 2 feeds out0, byte 1 out1, byte 0 out2.
constexpr uint8_t kOut01[16] = {2, 5, 10, 13, 18, 21, 26, 29, 1, 4, 9, 12, 17, 20, 25, 28};
constexpr uint8_t kOut2[8] = {0, 3, 8, 11, 16, 19, 24, 27};

inline uint32_t channel_sum(uint8x8_t bytes, uint32x4_t w_low, uint32x4_t w_high) {
    const uint16x8_t wide = vmovl_u8(bytes);
    const uint32x4_t sum =
        vmlaq_u32(vmulq_u32(vmovl_u16(vget_low_u16(wide)), w_low), vmovl_high_u16(wide), w_high);
    return vaddvq_u32(sum);
}

inline uint8_t finish(uint32_t sum) {
    return sum < (256u << 10) ? static_cast<uint8_t>(sum >> 10) : uint8_t{255};
}

// With kTone each finished channel is looked up in the tone table.
template <bool kTone>
void interpolate_rows(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                      uint8_t* dst, uint32_t pixels) {
    static constexpr uint32_t kPair[4] = {node_offset(0, 0, 0), node_offset(0, 1, 0),
                                          node_offset(1, 0, 0), node_offset(1, 1, 0)};
    const uint8x16_t out01 = vld1q_u8(kOut01);
    const uint8x8_t out2 = vld1_u8(kOut2);
    for (uint32_t p = 0; p < pixels; ++p) {
        // Read before the pixel is written: dst may be src.
        const uint8_t in[3] = {src[3 * p], src[3 * p + 1], src[3 * p + 2]};
        const int type = (in[0] < kLastCellStart ? 4 : 0) | (in[1] < kLastCellStart ? 2 : 0) |
                         (in[2] < kLastCellStart ? 1 : 0);
        const int32_t* w = match.weight[type][(in[0] & 7) * 81 + (in[1] & 7) * 9 + (in[2] & 7)];
        const uint8_t* base = match.node_data + node_offset(in[0] >> 3, in[1] >> 3, in[2] >> 3);
        const uint8x16x2_t corners = {
            {vcombine_u8(vld1_u8(base + kPair[0]), vld1_u8(base + kPair[1])),
             vcombine_u8(vld1_u8(base + kPair[2]), vld1_u8(base + kPair[3]))}};
        const uint8x16_t bytes01 = vqtbl2q_u8(corners, out01);
        const uint8x8_t bytes2 = vqtbl2_u8(corners, out2);
        const uint32x4_t w_low = vreinterpretq_u32_s32(vld1q_s32(w));
        const uint32x4_t w_high = vreinterpretq_u32_s32(vld1q_s32(w + 4));
        uint8_t* out = dst + 3 * p;
        out[0] = finish(channel_sum(vget_low_u8(bytes01), w_low, w_high));
        out[1] = finish(channel_sum(vget_high_u8(bytes01), w_low, w_high));
        out[2] = finish(channel_sum(bytes2, w_low, w_high));
        if constexpr (kTone) {
            for (int j = 0; j < 3; ++j) out[j] = tone->bytes[out[j]];
        }
    }
}

}  // namespace

void interpolate_neon(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                      uint8_t* dst, uint32_t pixels) {
    with_tone(tone, [&](auto fused) {
        interpolate_rows<decltype(fused)::value>(match, tone, src, dst, pixels);
    });
}

}  // namespace velmo::color_kernels
#endif
