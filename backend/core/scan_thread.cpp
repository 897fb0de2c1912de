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
    bool created = pthread_create(&id_, nullptr, body, argument) == 0;
    started_ = created;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return created;
}

void ScanThread::join() noexcept {
    if (!started_ || is_current()) return;
    std::lock_guard<std::mutex> lock(joining_);
    if (!started_) return;  // the other joiner finished it meanwhile
    pthread_join(id_, nullptr);
    started_ = false;
}

bool ScanThread::join_for(std::chrono::milliseconds timeout) noexcept {
    if (!started_) return true;
    if (is_current()) return false;
    std::lock_guard<std::mutex> lock(joining_);
    if (!started_) return true;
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
