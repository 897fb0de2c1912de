// Which of the front end's calls holds a handle, and the cancels that came
// while one did.
//
// sane_start, sane_read, sane_close and a sane_cancel that does the full
// cancel (commands, job close, joins) hold the handle one at a time: a
// start from one thread never runs into a cancel that is closing the job on
// another. A sane_cancel that finds the handle held -- from a signal
// handler that interrupted one of these calls, the front end's own
// sane_cancel included, or from another thread -- takes the signal path
// instead: it only stores atomics, counts itself here and posts the wake,
// which is all a signal handler may do, and it never waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "backend/core/semaphore.h"

namespace velmo {

enum class FrontEndCall : int32_t { none, start, read, cancel, close };

class ScanGate {
  public:
    ScanGate() = default;
    ScanGate(const ScanGate&) = delete;
    ScanGate& operator=(const ScanGate&) = delete;

    // Waits until no call holds the handle, then holds it for `call`. Front
    // end's thread, never from a signal handler.
    void enter(FrontEndCall call) noexcept {
        // Registered before the look, so that a leave() after the look is
        // sure to post: every access is a read-modify-write, which keeps
        // the order also where a plain load may pass a store.
        waiters_.fetch_add(1);
        for (;;) {
            FrontEndCall expected = FrontEndCall::none;
            if (holder_.compare_exchange_strong(expected, call)) break;
            released_.wait();
        }
        waiters_.fetch_sub(1);
    }
    // Holds the handle for `call` when no call does and answers none;
    // otherwise answers the call that holds it. Async-signal-safe.
    FrontEndCall try_enter(FrontEndCall call) noexcept {
        FrontEndCall expected = FrontEndCall::none;
        if (holder_.compare_exchange_strong(expected, call)) return FrontEndCall::none;
        return expected;
    }
    void leave() noexcept {
        holder_.exchange(FrontEndCall::none);
        if (waiters_.fetch_add(0) > 0) released_.post();
    }

    // The signal path's count of a cancel and its wake of a pausing start.
    // Async-signal-safe.
    void note_cancel() noexcept {
        cancels_.fetch_add(1);
        cancel_wake_.post();
    }
    // Cancels counted so far: a call compares it with its value at entry.
    uint32_t cancels() noexcept { return cancels_.fetch_add(0); }
    // Forgets wakes of cancels that are over; before a start reads cancels().
    void forget_wakes() noexcept {
        while (cancel_wake_.try_wait()) {
        }
    }
    // Sleeps for `step`, or less when a cancel comes meanwhile.
    void pause(std::chrono::milliseconds step) noexcept { cancel_wake_.wait_for(step); }

  private:
    std::atomic<FrontEndCall> holder_{FrontEndCall::none};
    std::atomic<int32_t> waiters_{0};
    Semaphore released_;
    std::atomic<uint32_t> cancels_{0};
    Semaphore cancel_wake_;
};

}  // namespace velmo
