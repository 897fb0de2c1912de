// How a step inside the backend reports failure. A step that produces
// nothing returns a SANE_Status; a step that produces a value returns a
// Result of it, which carries the value and the status together. Every
// failure is a SANE status, so a caller passes it on as it is, up to the
// entry point that hands it to the front end. The C shapes stay only at the
// edges: the plug-in calls (small integers) and what front ends call.
#pragma once

#include <sane/sane.h>

#include <cassert>
#include <utility>

namespace velmo {

// The status of a failed step; anything but SANE_STATUS_GOOD.
struct Failure {
    SANE_Status status;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    // A success: `return value;`.
    Result(T value) : value_(std::move(value)) {}
    // A failure: `return Failure{SANE_STATUS_IO_ERROR};`. reported is what
    // the failed step still has to say about it, such as the return code of
    // the plug-in call that failed, for the caller's log line; it is never
    // a value to go on with.
    Result(Failure failure, T reported = T{})
        : value_(std::move(reported)), status_(failure.status) {
        assert(failure.status != SANE_STATUS_GOOD);
    }
    // A bare status says neither: it would pass for a value wherever T takes
    // an integer. Return the value, or a Failure.
    Result(SANE_Status) = delete;

    bool ok() const { return status_ == SANE_STATUS_GOOD; }
    SANE_Status status() const { return status_; }
    // The value of a success, or what a failure reported.
    const T& value() const { return value_; }

  private:
    T value_;
    SANE_Status status_ = SANE_STATUS_GOOD;
};

}  // namespace velmo
