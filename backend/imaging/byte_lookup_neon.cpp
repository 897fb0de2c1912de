// The byte lookup with NEON: four 64-byte table registers cover the 256
// entries; each lookup takes the bytes whose index falls in its quarter and
// leaves the others as the quarter before put them (an index past a
// quarter's 64 bytes selects nothing).
#include "backend/imaging/byte_lookup.h"

#if defined(__aarch64__)
#include <arm_neon.h>

namespace velmo::byte_lookup {

void apply_neon(const uint8_t* table, uint8_t* row, uint32_t count) {
    const uint8x16x4_t quarter[4] = {vld1q_u8_x4(table), vld1q_u8_x4(table + 64),
                                     vld1q_u8_x4(table + 128), vld1q_u8_x4(table + 192)};
    const uint8x16_t step = vdupq_n_u8(64);
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        uint8x16_t index = vld1q_u8(row + k);
        uint8x16_t out = vqtbl4q_u8(quarter[0], index);
        for (int q = 1; q < 4; ++q) {
            index = vsubq_u8(index, step);
            out = vqtbx4q_u8(out, quarter[q], index);
        }
        vst1q_u8(row + k, out);
    }
    apply_plain(table, row + k, count - k);
}

}  // namespace velmo::byte_lookup
#endif
