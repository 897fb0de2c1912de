// The UDP sockets bound to the plug-in's port: the status request's and
// discovery's, one per interface. Only one socket on a host can hold the
// port, and every velmo process (another user's, saned's) wants it for a
// short exchange now and then, so a bind that finds the port taken waits
// for it instead of failing the front end at once.
#pragma once

#include <cstdint>

#include "transport/common/unique_fd.h"
#include "transport/net/socket_wait.h"

namespace velmo::net {

// Longer than the longest exchange that holds the port (a status request's
// 3 seconds, discovery's per-interface bound) several times over, so that a
// dozen front ends starting at once all get their turn; short enough that a
// program that holds the port for good costs a bounded wait, not a hang.
inline constexpr uint64_t kPortWaitMs = 20000;

enum class PortUse {
    Status,     // bound to any local address
    Discovery,  // bound to one interface's address, broadcasting enabled
};

// A UDP socket bound to (local_address, port), waiting until deadline while
// another socket holds the port. Logs each failure with the message of its
// use and returns an invalid descriptor then.
UniqueFd open_port_socket(PortUse use, uint32_t local_address, const Deadline& deadline);

}  // namespace velmo::net
