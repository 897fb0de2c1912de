// An owned pipeline thread. It starts with every signal blocked (signals
// belong to the front end's threads), and it is always joined: by join(), or
// by the owner's destructor as a last resort, so no thread outlives its owner.
// Two threads may ask to join it at once (a cancel from a second thread of
// the front end while its reading thread ends the page): one joins, the
// other waits for that and returns; a thread is never joined twice.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>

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
    bool running() const noexcept { return started_; }
    explicit operator bool() const noexcept { return started_; }
    // True on the thread this owner runs.
    bool is_current() const noexcept { return started_ && pthread_equal(id_, pthread_self()) != 0; }
    // Waits for the thread to end and forgets it; nothing when none runs.
    // Never joins the calling thread itself.
    void join() noexcept;
    // Waits at most timeout; true when the thread ended and was joined.
    bool join_for(std::chrono::milliseconds timeout) noexcept;

  private:
    pthread_t id_{};
    std::atomic<bool> started_{false};
    std::mutex joining_;
};

}  // namespace velmo
