// The one way a thread of a page waits for another: one wake word per
// waiting thread (reader, processor, front end), each with one waiter.
//
// The waiter says what it waits for (want, a line or a byte count; 0 for "a
// change of the page's state"), reads the word, looks at its condition and
// sleeps on the word (a futex) only while the word still holds what it read,
// never longer than its bound. A publisher stores its progress first and
// then wakes the word only when its waiter waits for a value the progress
// reached; a change of the page's state wakes every waiting word. The wake
// takes no lock -- an atomic read-modify-write and a futex call -- so the
// cancel of a signal handler wakes the page the same way.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmo {

class PageWake {
  public:
    static constexpr int32_t kNoWaiter = -1;
    // A wait's bound that is none.
    static constexpr std::chrono::milliseconds kUnbounded{0};

    PageWake() = default;
    PageWake(const PageWake&) = delete;
    PageWake& operator=(const PageWake&) = delete;

    // Waits until ready() holds, for want (>= 0), at most bound (kUnbounded:
    // no bound); true when ready() held. ready() is looked at again after
    // every wake, so a wake for something else only costs a look.
    template <typename Ready>
    bool wait(int32_t want, Ready ready, std::chrono::milliseconds bound = kUnbounded) noexcept {
        const auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            // The want is stored before the look at the condition, and read
            // by the publisher after its progress: either the look sees the
            // progress, or the publisher sees the want and wakes the word.
            // Read-modify-writes on both sides keep that order also where a
            // plain load may pass a plain store (an emulated arm64).
            want_.exchange(want);
            const uint32_t seen = word_.load();
            if (ready()) break;
            std::chrono::milliseconds left = kUnbounded;
            if (bound != kUnbounded) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= until) break;
                left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            }
            sleep(seen, left);
        }
        want_.exchange(kNoWaiter);
        return ready();
    }

    // The publisher's half, after it stored its progress: wakes the waiter
    // when reached(want) holds for what it waits for.
    template <typename Reached>
    void wake_if(Reached reached) noexcept {
        int32_t want = want_.fetch_add(0);
        if (want != kNoWaiter && reached(want)) wake_now();
    }
    // Wakes the waiter whatever it waits for (the page's state changed).
    // Async-signal-safe.
    void wake() noexcept {
        if (want_.fetch_add(0) != kNoWaiter) wake_now();
    }

  private:
    // Sleeps while word_ holds seen, at most left (kUnbounded: no bound).
    void sleep(uint32_t seen, std::chrono::milliseconds left) noexcept;
    void wake_now() noexcept;

    std::atomic<uint32_t> word_{0};
    std::atomic<int32_t> want_{kNoWaiter};
};

}  // namespace velmo
