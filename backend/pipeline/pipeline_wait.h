// The blocking points of the pipeline threads. Every wait also ends when the
// handle's stop is requested (end_page sets it and posts every semaphore), and waits in short
// slices so that a flag such as `cancelled`, which nobody posts for, is seen promptly too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "backend/core/handle.h"

namespace velmo {

inline constexpr std::chrono::milliseconds kWaitSlice{50};

inline bool stop_requested(const SaneLayerDevice* handle) {
    return handle->scan.page.stop_requested.load() != 0;
}

// Whether a wait also ends when the page is cancelled.
enum class EndsOnCancel { no, yes };

// Waits for a post of sem; false when the stop was requested or (with
// EndsOnCancel::yes) the page was cancelled first.
inline bool wait_posted(SaneLayerDevice* handle, Semaphore& sem,
                        EndsOnCancel also_ends = EndsOnCancel::no) {
    for (;;) {
        if (stop_requested(handle)) return false;
        if (also_ends == EndsOnCancel::yes && handle->cancelled()) return false;
        if (sem.wait_for(kWaitSlice)) return true;
    }
}

// Sleeps for duration, or less when done() turns true (looked at every
// slice); false when the stop was requested meanwhile.
template <typename Done>
bool pause_unless(SaneLayerDevice* handle, std::chrono::milliseconds duration, Done done,
                  std::chrono::microseconds poll = kWaitSlice) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stop_requested(handle)) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        auto slice = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
        if (slice > poll) slice = poll;
        struct timespec pause {
            0, static_cast<long>(slice.count()) * 1000
        };
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The hand-over of a wait mark (rawdata_wait, rawdata_wake, image_wake; -1
// when none is pending). The waiter publishes the mark, looks at its
// condition again and waits; the poster clears the mark before it posts.
// Whoever clears the mark decides: a waiter that clears it itself knows no
// post comes, one that finds it cleared takes the post that is on its way.
// So a post is never lost between the waiter's look and its wait.
//
// Each side stores one word and then looks at the other side's: the waiter
// its mark, then the condition; the poster the condition, then the mark.
// Sequentially consistent atomics keep that order, and arm64 hardware keeps
// it for a release store and a later acquire load; an emulator running
// arm64 code on x86-64 (qemu-user) does not, and lets the look pass the
// store, so that both sides miss each other and wait for ever. The mark is
// therefore stored and read with read-modify-writes, which keep the order
// on every machine (and which, unlike a fence, the thread sanitizer
// follows).
template <typename Ready>
bool wait_with_mark(SaneLayerDevice* handle, std::atomic<int32_t>& mark, int32_t value,
                    Semaphore& sem, Ready ready, EndsOnCancel also_ends = EndsOnCancel::no) {
    mark.exchange(value);
    if (ready()) {
        int32_t expected = value;
        if (mark.compare_exchange_strong(expected, -1)) return true;
    }
    if (wait_posted(handle, sem, also_ends)) return true;
    mark.store(-1);
    return false;
}

// The poster's half, after it stored what the condition looks at: clears a
// pending mark the condition has reached, and posts.
template <typename Reached>
void post_if_reached(std::atomic<int32_t>& mark, Semaphore& sem, Reached reached) {
    int32_t pending = mark.fetch_add(0);
    if (pending >= 0 && reached(pending) && mark.compare_exchange_strong(pending, -1)) sem.post();
}

}  // namespace velmo
