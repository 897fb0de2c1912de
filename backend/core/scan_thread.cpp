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

}  // namespace velmo
