#pragma once

#include <cstdint>

namespace velmo {

// Milliseconds of the monotonic clock: seconds * 1000 + nanoseconds / 1000000.
int64_t tick_count_ms() noexcept;

}  // namespace velmo
