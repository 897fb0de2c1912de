#include "backend/core/scan.h"

#include <algorithm>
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
        capacity = need;
    }
    // The page's first touch of the slots it will use, here rather than in
    // the middle of its first pass over them.
    const std::size_t used = std::size_t{std::min(ring_lines, page_lines)} * line_bytes;
    if (used > touched) {
        std::memset(bytes.get() + touched, 0, used - touched);
        touched = used;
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
    touched = 0;
    lines.reset();
    line_capacity = 0;
}

}  // namespace velmo
