/*
 * Reads the monotonic clock, so differences between calls are unaffected by wall-clock changes.
 */
#include "transport/common/tick_count.h"

#include <ctime>

namespace velmo {

int64_t tick_count_ms() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace velmo
