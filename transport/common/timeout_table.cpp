/*
 * Holds each time-out in its own atomic; taking a read limit uses up a longer first-read value.
 */
#include "transport/common/timeout_table.h"

namespace velmo {

TimeoutTable::TimeoutTable(std::array<uint64_t, 4> defaults, uint64_t unknown_value)
    : unknown_value_(unknown_value) {
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i].store(defaults[i]);
}

int TimeoutTable::set(int selector, uint64_t ms) {
    if (selector < 0 || selector > 3) return 0;
    values_[static_cast<std::size_t>(selector)].store(ms);
    return 1;
}

uint64_t TimeoutTable::get(int selector) const {
    if (selector < 0 || selector > 3) return unknown_value_;
    return values_[static_cast<std::size_t>(selector)].load();
}

uint64_t TimeoutTable::take_usb_read_limit() {
    uint64_t first = values_[kFirstRead].load();
    uint64_t read = values_[kRead].load();
    // With 40000 and 5000 the first call returns 40000 and stores 5000, so the next returns 5000.
    // A shorter first-read value stays stored.
    if (first > read) {
        values_[kFirstRead].store(read);
        return first;
    }
    return read;
}

uint64_t TimeoutTable::take_net_read_limit() {
    uint64_t first = values_[kFirstRead].load();
    uint64_t read = values_[kRead].load();
    // Stored unconditionally, so a shorter value is raised as well: 1000 and 5000 become 5000 and
    // 5000.
    values_[kFirstRead].store(read);
    return first > read ? first : read;
}

}  // namespace velmo
