// Waiting for one socket within a time budget that a whole operation shares:
// every wait uses up the time it spent, later waits get only what is left.
#pragma once

#include <cstdint>

namespace velmo::net {

class Deadline {
  public:
    explicit Deadline(uint64_t budget_ms);
    // Milliseconds left, never negative.
    int64_t remaining_ms() const;

  private:
    int64_t end_ms_;
};

enum class WaitResult {
    Ready,     // the socket is readable/writable (or has an error or hang-up to report)
    TimedOut,  // the budget ran out first
    Failed,    // the wait itself failed (errno is set)
    NotReady,  // woke up, but not for the asked event
};

// poll(2) and not select(2): descriptors above FD_SETSIZE are common in
// front ends that keep many files open, and select cannot watch them safely.
WaitResult wait_readable(int fd, const Deadline& deadline);
WaitResult wait_writable(int fd, const Deadline& deadline);

}  // namespace velmo::net
