// Completing a device row that ends a few pixels short of the requested
// width: the missing pixels are blended from the row's last two pixels A and
// B, and B itself comes last.
#pragma once

#include <cstdint>

namespace velmo::short_row {

// The value of completing pixel t (0 .. missing) after A: for up to three
// missing pixels the blends between A and B, then B. Rows shorter still are
// completed with B alone, the nearest real pixel, so that the image never
// shows made-up black or stale bytes at its edge.
inline uint8_t blended(int a, int b, int missing, int t) {
    if (t >= missing) return static_cast<uint8_t>(b);
    switch (missing) {
        case 1:
        case 2:
            return static_cast<uint8_t>((a + b) / 2);
        case 3: {
            const int thirds[3] = {(2 * a + b) / 3, (a + b) / 2, (a + 2 * b) / 3};
            return static_cast<uint8_t>(thirds[t]);
        }
        default:
            return static_cast<uint8_t>(b);
    }
}

// The same blends with each part truncated on its own, as the black/white
// packing compares them with its threshold.
inline int blended_parts(int a, int b, int missing, int t) {
    if (t >= missing) return b;
    switch (missing) {
        case 1:
        case 2:
            return a / 2 + b / 2;
        case 3: {
            const int thirds[3] = {(2 * a) / 3 + b / 3, a / 2 + b / 2, a / 3 + (2 * b) / 3};
            return thirds[t];
        }
        default:
            return b;
    }
}

}  // namespace velmo::short_row
