// Sixteen grey bytes to two packed bytes with NEON: the compare gives 0xFF
// per dark pixel, each lane keeps its own bit (the first pixel the top one)
// and a sum across each half of eight lanes forms the byte.
#if defined(__aarch64__)
#include "backend/imaging/gray_to_bw_neon.h"

#include <arm_neon.h>

namespace velmo::gray_to_bw_neon {

uint32_t pack_wide(const uint8_t* src, uint8_t* out, uint32_t n, uint8_t threshold,
                   bool overwrite) {
    static constexpr uint8_t kBit[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                         0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    const uint8x16_t bit = vld1q_u8(kBit);
    const uint8x16_t limit = vdupq_n_u8(threshold);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8x16_t dark = vandq_u8(vcltq_u8(vld1q_u8(src + i), limit), bit);
        const uint8_t hi = vaddv_u8(vget_low_u8(dark)), lo = vaddv_u8(vget_high_u8(dark));
        uint8_t* at = out + i / 8;
        at[0] = overwrite ? hi : static_cast<uint8_t>(at[0] | hi);
        at[1] = overwrite ? lo : static_cast<uint8_t>(at[1] | lo);
    }
    return i;
}

}  // namespace velmo::gray_to_bw_neon
#endif
