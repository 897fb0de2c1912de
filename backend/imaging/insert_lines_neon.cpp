// The inserted lines' loops with NEON, in 16-bit lanes like the byte loops'
// arithmetic: the weighted sum fits 16 bits, the multiplication by the
// reciprocal keeps the high half of a 32-bit product.
#if defined(__aarch64__)
#include "backend/imaging/insert_lines_neon.h"

#include <arm_neon.h>

namespace velmo::insert_neon {

namespace {

inline uint16x8_t high_half(uint16x8_t sum, uint16x4_t m) {
    const uint32x4_t low = vmull_u16(vget_low_u16(sum), m);
    const uint32x4_t high = vmull_u16(vget_high_u16(sum), m);
    return vcombine_u16(vshrn_n_u32(low, 16), vshrn_n_u32(high, 16));
}

}  // namespace

uint32_t weigh_wide(const uint8_t* p, const uint8_t* q, uint8_t* line, uint32_t bytes, uint32_t wp,
                    uint32_t wq, uint32_t m) {
    const uint8x8_t vp = vdup_n_u8(static_cast<uint8_t>(wp));
    const uint8x8_t vq = vdup_n_u8(static_cast<uint8_t>(wq));
    const uint16x4_t vm = vdup_n_u16(static_cast<uint16_t>(m));
    uint32_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        const uint8x16_t a = vld1q_u8(p + k);
        const uint8x16_t b = vld1q_u8(q + k);
        const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(a), vp), vget_low_u8(b), vq);
        const uint16x8_t hi =
            vmlal_high_u8(vmull_high_u8(a, vcombine_u8(vp, vp)), b, vcombine_u8(vq, vq));
        vst1q_u8(line + k,
                 vcombine_u8(vqmovn_u16(high_half(lo, vm)), vqmovn_u16(high_half(hi, vm))));
    }
    return k;
}

uint32_t or_wide(const uint8_t* p, const uint8_t* q, uint8_t* line, uint32_t bytes) {
    uint32_t k = 0;
    for (; k + 16 <= bytes; k += 16) vst1q_u8(line + k, vorrq_u8(vld1q_u8(p + k), vld1q_u8(q + k)));
    return k;
}

}  // namespace velmo::insert_neon
#endif
