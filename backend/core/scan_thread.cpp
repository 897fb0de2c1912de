#include "backend/core/scan_thread.h"

#include <signal.h>

#include <ctime>

namespace velmo {

bool ScanThread::start(Body body, void* argument) noexcept {
    if (started_) return false;
    // The new thread inherits the mask in force while it is created.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    started_ = pthread_create(&id_, nullptr, body, argument) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started_;
}

void ScanThread::join() noexcept {
    if (!started_ || is_current()) return;
    pthread_join(id_, nullptr);
    started_ = false;
}

bool ScanThread::join_for(std::chrono::milliseconds timeout) noexcept {
    if (!started_) return true;
    if (is_current()) return false;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    auto ns = deadline.tv_nsec + std::chrono::nanoseconds(timeout).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    if (pthread_timedjoin_np(id_, nullptr, &deadline) != 0) return false;
    started_ = false;
    return true;
}

}  // namespace velmo
