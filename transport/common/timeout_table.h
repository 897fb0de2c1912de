// The four transport time-outs in milliseconds, chosen by selector:
// 0 first read, 1 read, 2 write, 3 drain.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace velmo {

enum TimeoutSelector : int { kFirstRead = 0, kRead = 1, kWrite = 2, kDrain = 3 };

class TimeoutTable {
  public:
    // unknown_value is what get() answers for a selector outside 0..3.
    TimeoutTable(std::array<uint64_t, 4> defaults, uint64_t unknown_value);

    // 1 when stored, 0 for an unknown selector (nothing changes).
    int set(int selector, uint64_t ms);
    uint64_t get(int selector) const;

    // The limit of a USB line read: the first-read value once when it is
    // longer than the read value (and it is then lowered to the read value),
    // otherwise the read value.
    uint64_t take_usb_read_limit();

    // The limit of a network read: the longer of first-read and read; the
    // first-read value is set to the read value in every case.
    uint64_t take_net_read_limit();

  private:
    std::array<std::atomic<uint64_t>, 4> values_;
    uint64_t unknown_value_;
};

}  // namespace velmo
