// The page-loaded sensor of a handle: whether the feeder holds paper, as the
// last status reply this handle saw said, and the thread that refreshes it
// while the handle is idle. A read of the option never waits on the
// scanner: it takes `loaded` and leaves a note in `wanted_ms`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "backend/core/scan_thread.h"

namespace velmo {

// A front end that has not read the option for this long no longer counts
// as watching: no status traffic is made for it.
inline constexpr int64_t kPaperSensorWatchMs = 15000;

struct PaperSensor {
    // 1 paper in the feeder, 0 none or no reply seen yet. Written by
    // whichever thread read a status reply of this handle; read by any.
    std::atomic<int32_t> loaded{0};
    // Monotonic milliseconds of the last read of the option (-1: never);
    // the refresh runs only while someone watches. Front end writes,
    // refresher reads.
    std::atomic<int64_t> wanted_ms{-1};
    // Held by the refresher for a whole refresh: the handle's own start
    // waits on it instead of finding its scanner held.
    std::mutex busy;
    // The refresher's sleep between refreshes, and its stop request.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;  // under mutex
    ScanThread thread;
};

}  // namespace velmo
