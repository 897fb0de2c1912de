// An owned pipeline thread. It starts with every signal blocked (signals
// belong to the front end's threads), and it is always joined: by join(), or
// by the owner's destructor as a last resort, so no thread outlives its owner.
#pragma once

#include <pthread.h>

#include <atomic>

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
    // Never joins the calling thread itself. Only end_page calls it, but
    // two front-end threads may get there at once (a cancel from another
    // thread that finds no call in progress closes the job just as the
    // front end's next read ends the page): one joins, the other waits for
    // that. A call that interrupts the joining thread itself returns at
    // once instead of waiting for itself.
    void join() noexcept;

  private:
    enum State : int { kNone, kRunning, kJoining };
    bool claim() noexcept;

    pthread_t id_{};
    std::atomic<int> state_{kNone};
    std::atomic<pthread_t> joiner_{};
};

}  // namespace velmo
