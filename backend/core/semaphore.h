// An owned POSIX unnamed semaphore: initialised (count 0, process-private)
// when constructed, destroyed once when the owner goes.
#pragma once

#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace velmo {

class Semaphore {
  public:
    Semaphore() noexcept { sem_init(&sem_, 0, 0); }
    ~Semaphore() { sem_destroy(&sem_); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void post() noexcept { sem_post(&sem_); }
    // Waits for one post; a signal delivered meanwhile does not end the wait.
    void wait() noexcept {
        while (sem_wait(&sem_) != 0 && errno == EINTR) {
        }
    }
    // Waits for one post at most timeout; false when none came in time.
    // The real-time clock is what sem_timedwait takes (and what the thread
    // sanitizer follows); a clock step only shortens or stretches one wait.
    bool wait_for(std::chrono::milliseconds timeout) noexcept {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        long long ns = deadline.tv_nsec + std::chrono::nanoseconds(timeout).count();
        deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
        deadline.tv_nsec = static_cast<long>(ns % 1000000000);
        while (sem_timedwait(&sem_, &deadline) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    // Takes one post if there is one, without waiting.
    bool try_wait() noexcept { return sem_trywait(&sem_) == 0; }
    // Back to count 0, for the next scan. Only while no thread waits on it;
    // false when the new semaphore could not be made.
    bool reset() noexcept {
        sem_destroy(&sem_);
        return sem_init(&sem_, 0, 0) == 0;
    }
    int value() noexcept {
        int count = 0;
        sem_getvalue(&sem_, &count);
        return count;
    }

  private:
    sem_t sem_{};
};

}  // namespace velmo
