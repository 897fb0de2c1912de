#include "transport/net/socket_wait.h"

#include <poll.h>

#include <cerrno>
#include <climits>

#include "transport/common/tick_count.h"

namespace velmo::net {

namespace {

// Far enough in the future for any budget, and safe from overflow.
constexpr uint64_t kLongestBudgetMs = uint64_t{1} << 50;

WaitResult wait_for(int fd, short events, const Deadline& deadline) {
    for (;;) {
        int64_t left = deadline.remaining_ms();
        int timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready == 0) {
            // poll may wake a little early, and a budget beyond INT_MAX ms
            // takes several waits.
            if (deadline.remaining_ms() > 0) continue;
            return WaitResult::TimedOut;
        }
        if ((entry.revents & (events | POLLERR | POLLHUP)) != 0) return WaitResult::Ready;
        return WaitResult::NotReady;
    }
}

}  // namespace

Deadline::Deadline(uint64_t budget_ms)
    : end_ms_(tick_count_ms() +
              static_cast<int64_t>(budget_ms < kLongestBudgetMs ? budget_ms : kLongestBudgetMs)) {}

int64_t Deadline::remaining_ms() const {
    int64_t left = end_ms_ - tick_count_ms();
    return left > 0 ? left : 0;
}

WaitResult wait_readable(int fd, const Deadline& deadline) {
    return wait_for(fd, POLLIN, deadline);
}

WaitResult wait_writable(int fd, const Deadline& deadline) {
    return wait_for(fd, POLLOUT, deadline);
}

}  // namespace velmo::net
