// Which of the front end's calls holds a handle, and the cancels that came
// while one did.
//
// sane_start, sane_read, sane_close and a sane_cancel that does the full
// cancel (commands, job close, joins) hold the handle one at a time: a
// start from one thread never runs into a cancel that is closing the job on
// another. The holder is a thread, so that a call nested in a signal
// handler on the holding thread is told apart from one on another thread. A sane_cancel that finds
// the handle held -- from a signal handler that interrupted one of these calls, the front end's own
// sane_cancel included, or from another thread -- takes the signal path
// instead: it only stores atomics, counts itself here and posts the wake,
// which is all a signal handler may do, and it never waits.
#pragma once

#include <pthread.h>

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

    // Waits until no call holds the handle, then holds it for `call`; true.
    // False at once, holding nothing, when the calling thread holds it
    // already: a signal handler (xsane closes its handles from one) that
    // interrupted a call of this handle cannot wait for that call, so it
    // goes on as it would without the gate. Not for the signal path.
    bool enter(FrontEndCall call) noexcept {
        const pthread_t self = pthread_self();
        // Registered before the look, so that a leave() after the look is
        // sure to post: every access is a read-modify-write, which keeps
        // the order also where a plain load may pass a store.
        waiters_.fetch_add(1);
        bool held = false;
        for (;;) {
            pthread_t expected{};
            if (holder_.compare_exchange_strong(expected, self)) {
                held = true;
                break;
            }
            if (pthread_equal(expected, self)) break;
            released_.wait();
        }
        waiters_.fetch_sub(1);
        if (held) call_.exchange(call);
        return held;
    }
    // Holds the handle for `call` when no call does; false when one does
    // (see held_by). Async-signal-safe.
    bool try_enter(FrontEndCall call) noexcept {
        pthread_t expected{};
        if (!holder_.compare_exchange_strong(expected, pthread_self())) return false;
        call_.exchange(call);
        return true;
    }
    // The call holding the handle; none also just while one is being
    // entered or left.
    FrontEndCall held_by() const noexcept { return call_.load(); }
    void leave() noexcept {
        call_.exchange(FrontEndCall::none);
        holder_.exchange(pthread_t{});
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
    std::atomic<pthread_t> holder_{};
    std::atomic<FrontEndCall> call_{FrontEndCall::none};
    std::atomic<int32_t> waiters_{0};
    Semaphore released_;
    std::atomic<uint32_t> cancels_{0};
    Semaphore cancel_wake_;
};

}  // namespace velmo
