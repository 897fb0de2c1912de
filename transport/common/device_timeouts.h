// Time-out tables per device, beside the plug-in's process-wide one: a
// backend that drives two scanners at once sets each scanner's time-outs on
// its own, so that one scanner's settings never cut another's running read.
// A device that was never given one of its own uses the process-wide table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "transport/common/timeout_table.h"

namespace velmo {

class DeviceTimeouts {
  public:
    // shared is the process-wide table; defaults seed each device's own.
    DeviceTimeouts(TimeoutTable& shared, std::array<uint64_t, 4> defaults, uint64_t unknown_value)
        : shared_(shared), defaults_(defaults), unknown_value_(unknown_value) {}
    DeviceTimeouts(const DeviceTimeouts&) = delete;
    DeviceTimeouts& operator=(const DeviceTimeouts&) = delete;

    // The device's own table, made on first use. A table lives as long as
    // this object (a node of the map never moves), so the reference stays
    // valid without the lock.
    TimeoutTable& own(uint32_t device) {
        std::lock_guard lock(mutex_);
        auto found = tables_.find(device);
        if (found == tables_.end())
            found = tables_.try_emplace(device, defaults_, unknown_value_).first;
        return found->second;
    }

    // The table a transfer on the device follows: its own, or the shared one.
    TimeoutTable& of(uint32_t device) {
        std::lock_guard lock(mutex_);
        auto found = tables_.find(device);
        return found == tables_.end() ? shared_ : found->second;
    }

  private:
    TimeoutTable& shared_;
    const std::array<uint64_t, 4> defaults_;
    const uint64_t unknown_value_;
    std::mutex mutex_;
    std::map<uint32_t, TimeoutTable> tables_;
};

}  // namespace velmo
