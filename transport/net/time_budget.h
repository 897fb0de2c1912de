// The time budgets of the data connection, from the time-out selectors.
// The connection works in whole seconds, except for read limits below one
// second, which are taken as they are.
#pragma once

#include <sys/time.h>

#include <cstdint>

namespace velmo::net {

// The budget of one Read call: read_ms itself when it is below a second,
// otherwise the whole seconds of the settled limit (the longer of first-read
// and read).
uint64_t read_budget_ms(uint64_t settled_limit_ms, uint64_t read_ms);

// The budget of one Write call: whole seconds, so below a second it is 0 and
// each wait only looks whether the socket takes data at once.
uint64_t write_budget_ms(uint64_t write_ms);

// The receive time-out of the drain: whole seconds. A value below a second
// is kept in milliseconds (at least 1), because a zero time-out would let
// the drain wait forever on a silent scanner.
timeval drain_receive_timeout(uint64_t drain_ms);

}  // namespace velmo::net
