// Completing a grey or colour device row that is narrower than the
// requested line.
#include <cstring>

#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/short_row.h"

namespace velmo {

void AddPixels(const uint8_t* src, uint8_t* dst, uint32_t width, int add_width, int pixel_bytes) {
    if (pixel_bytes != 1 && pixel_bytes != 3) return;
    if (add_width >= 0) {
        if (src != dst) std::memmove(dst, src, width);
        return;
    }
    const int missing = -add_width / pixel_bytes;
    const int device_bytes = static_cast<int>(width) + add_width;
    if (device_bytes < pixel_bytes) return;  // no device pixel to complete from
    // The device row ends with A (when it has two pixels) and B; the output
    // keeps every device pixel before B and then writes the completion.
    const int last = device_bytes - pixel_bytes;
    const int before_last = last >= pixel_bytes ? last - pixel_bytes : last;
    if (src != dst) std::memmove(dst, src, static_cast<size_t>(last));
    uint8_t a[3], b[3];
    std::memcpy(a, src + before_last, static_cast<size_t>(pixel_bytes));
    std::memcpy(b, src + last, static_cast<size_t>(pixel_bytes));
    uint8_t* out = dst + last;
    for (int t = 0; t <= missing; ++t) {
        for (int c = 0; c < pixel_bytes; ++c) *out++ = short_row::blended(a[c], b[c], missing, t);
    }
}

}  // namespace velmo
