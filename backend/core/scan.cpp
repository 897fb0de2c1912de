#include "backend/core/scan.h"

#include <cstring>
#include <new>

namespace velmo {

bool LineRing::fit(uint32_t ring_lines, uint32_t line_bytes, uint32_t page_lines) {
    if (ring_lines == 0 || line_bytes == 0) return false;
    const std::size_t need = std::size_t{ring_lines} * line_bytes;
    if (need > capacity) {
        release();
        bytes.reset(new (std::nothrow) uint8_t[need]);
        if (!bytes) return false;
        // The one first touch of the ring's memory, here rather than in the
        // middle of the page's first pass over it.
        std::memset(bytes.get(), 0, need);
        capacity = need;
    }
    if (page_lines + 1u > line_capacity) {
        lines.reset(new (std::nothrow) uint8_t*[page_lines + 1u]);
        if (!lines) {
            line_capacity = 0;
            return false;
        }
        line_capacity = page_lines + 1u;
    }
    for (uint32_t n = 0; n < page_lines; ++n) {
        lines[n] = bytes.get() + std::size_t{n % ring_lines} * line_bytes;
    }
    return true;
}

void LineRing::release() noexcept {
    bytes.reset();
    capacity = 0;
    lines.reset();
    line_capacity = 0;
}

}  // namespace velmo
