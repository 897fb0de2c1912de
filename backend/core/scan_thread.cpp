#include "backend/core/scan_thread.h"

#include <signal.h>

#include <ctime>

namespace velmo {

bool ScanThread::start(Body body, void* argument) noexcept {
    if (running()) return false;
    // The new thread inherits the mask in force while it is created.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const bool made = pthread_create(&id_, nullptr, body, argument) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (made) state_ = kRunning;
    return made;
}

// Makes the caller the one joiner; false when there is nothing to join or
// another caller joins. Then it waits for that join to end, unless the
// caller interrupted it on its own thread.
bool ScanThread::claim() noexcept {
    int expected = kRunning;
    if (state_.compare_exchange_strong(expected, kJoining)) {
        joiner_ = pthread_self();
        return true;
    }
    const timespec pause{0, 1000000};
    while (state_.load() == kJoining && !pthread_equal(joiner_.load(), pthread_self())) {
        nanosleep(&pause, nullptr);
    }
    return false;
}

void ScanThread::join() noexcept {
    if (is_current() || !claim()) return;
    pthread_join(id_, nullptr);
    state_ = kNone;
}

bool ScanThread::join_for(std::chrono::milliseconds timeout) noexcept {
    if (!running()) return true;
    if (is_current() || !claim()) return !running();
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    auto ns = deadline.tv_nsec + std::chrono::nanoseconds(timeout).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    if (pthread_timedjoin_np(id_, nullptr, &deadline) != 0) {
        state_ = kRunning;
        return false;
    }
    state_ = kNone;
    return true;
}

}  // namespace velmo
