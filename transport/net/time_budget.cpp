/*
 * Turns millisecond limits into time budgets, rounding down by integer division: 2500 ms becomes
 * 2000.
 */
#include "transport/net/time_budget.h"

namespace velmo::net {

namespace {
uint64_t whole_seconds_ms(uint64_t ms) {
    return ms / 1000 * 1000;
}
}  // namespace

uint64_t read_budget_ms(uint64_t settled_limit_ms, uint64_t read_ms) {
    // With read_ms at 1000 and a settled limit of 2500 the budget is 2000; read_ms at 999 stays
    // 999.
    return read_ms <= 999 ? read_ms : whole_seconds_ms(settled_limit_ms);
}

uint64_t write_budget_ms(uint64_t write_ms) {
    return whole_seconds_ms(write_ms);
}

timeval drain_receive_timeout(uint64_t drain_ms) {
    timeval tv{};
    if (drain_ms >= 1000) {
        uint64_t seconds = drain_ms / 1000;
        constexpr uint64_t kMaxSeconds = uint64_t{1} << 40;
        tv.tv_sec = static_cast<time_t>(seconds < kMaxSeconds ? seconds : kMaxSeconds);
    } else {
        // In microseconds: 250 ms gives 250000, and 0 gives 1000.
        tv.tv_usec = static_cast<suseconds_t>(drain_ms == 0 ? 1000 : drain_ms * 1000);
    }
    return tv;
}

}  // namespace velmo::net
