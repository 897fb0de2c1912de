// An owned pipeline thread. It starts with every signal blocked (signals
// belong to the front end's threads), and it is always joined: by join(), or
// by the owner's destructor as a last resort, so no thread outlives its owner.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>

namespace velmo {

class ScanThread {
  public:
    using Body = void* (*)(void*);

    ScanThread() = default;
    ~ScanThread() { join(); }
    ScanThread(const ScanThread&) = delete;
    ScanThread& operator=(const ScanThread&) = delete;

    // Runs body(argument) on a new thread; false when none could be made.
    bool start(Body body, void* argument) noexcept;
    // Whether a thread was started and is not joined yet (the "id not 0" of
    // the design).
    bool running() const noexcept { return state_.load() != kNone; }
    explicit operator bool() const noexcept { return running(); }
    // True on the thread this owner runs.
    bool is_current() const noexcept { return running() && pthread_equal(id_, pthread_self()); }
    // Waits for the thread to end and forgets it; nothing when none runs.
    // Never joins the calling thread itself. Two threads may call it at
    // once (a cancel from another thread closes the job while the front
    // end's last read joins): one joins, the other waits for that. A call
    // that interrupts the joining thread itself (a signal handler) returns
    // at once instead of waiting for itself.
    void join() noexcept;
    // Waits at most timeout; true when the thread ended and was joined.
    bool join_for(std::chrono::milliseconds timeout) noexcept;

  private:
    enum State : int { kNone, kRunning, kJoining };
    bool claim() noexcept;

    pthread_t id_{};
    std::atomic<int> state_{kNone};
    std::atomic<pthread_t> joiner_{};
};

}  // namespace velmo
