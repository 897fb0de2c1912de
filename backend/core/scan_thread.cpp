#include "backend/core/scan_thread.h"

#include <signal.h>

namespace velmo {
namespace {

// Every signal blocked on the calling thread while it lives; the mask
// before it comes back after.
class SignalsHeld {
  public:
    SignalsHeld() noexcept {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace

bool ScanThread::start(Body body, void* argument) noexcept {
    if (running()) return false;
    bool made = false;
    {
        // The new thread inherits the mask in force while it is created.
        SignalsHeld held;
        made = pthread_create(&id_, nullptr, body, argument) == 0;
    }
    if (made) state_ = kRunning;
    return made;
}

// Makes the caller the one joiner; false when there is nothing to join or
// another caller joins. Then it waits for that join to end, unless the
// caller interrupted it on its own thread.
bool ScanThread::claim() noexcept {
    {
        // No signal handler runs between the claim and the joiner's name:
        // one that came in between would not know it interrupted the joiner.
        SignalsHeld held;
        int expected = kRunning;
        if (state_.compare_exchange_strong(expected, kJoining)) {
            joiner_ = pthread_self();
            return true;
        }
    }
    // The joiner wakes every waiter when it is done (a futex wait, no
    // polling); the state is looked at again before each wait, so a wake
    // between the look and the wait is not lost.
    for (int seen = state_.load(); seen == kJoining; seen = state_.load()) {
        if (pthread_equal(joiner_.load(), pthread_self())) break;
        state_.wait(kJoining);
    }
    return false;
}

void ScanThread::join() noexcept {
    if (is_current() || !claim()) return;
    pthread_join(id_, nullptr);
    // A joiner of this page's thread must not pass for the joiner of the
    // next page's: between the next claim and its name, the name is none.
    joiner_ = pthread_t{};
    state_ = kNone;
    state_.notify_all();
}

}  // namespace velmo
