#include "backend/core/page_wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace velmo {
namespace {

// The word's address as the futex call takes it: a std::atomic<uint32_t>
// is the plain word (checked below), and the kernel compares and waits on
// exactly that word.
uint32_t* futex_word(std::atomic<uint32_t>& word) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    static_assert(std::atomic<uint32_t>::is_always_lock_free);
    return reinterpret_cast<uint32_t*>(&word);
}

}  // namespace

void PageWake::sleep(uint32_t seen, std::chrono::milliseconds left) noexcept {
    timespec timeout{};
    timespec* bound = nullptr;
    if (left != kUnbounded) {
        timeout.tv_sec = static_cast<time_t>(left.count() / 1000);
        timeout.tv_nsec = static_cast<long>(left.count() % 1000) * 1000000L;
        bound = &timeout;
    }
    // A wake before the call, a signal or the bound end it early; the
    // caller looks at its condition again in every case.
    syscall(SYS_futex, futex_word(word_), FUTEX_WAIT_PRIVATE, seen, bound, nullptr, 0);
}

void PageWake::wake_now() noexcept {
    // errno is the interrupted code's when a signal handler wakes.
    const int saved = errno;
    word_.fetch_add(1);
    syscall(SYS_futex, futex_word(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    errno = saved;
}

}  // namespace velmo
