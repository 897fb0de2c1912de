#include "backend/core/scan_thread.h"

#include <signal.h>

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

void ScanThread::join() noexcept {
    if (!running() || is_current()) return;
    pthread_join(id_, nullptr);
    state_ = kNone;
}

}  // namespace velmo
