// The UDP sockets bound to the plug-in's port: the status request's and
// discovery's, one per interface. Only one socket on a host can hold the
// port. Every velmo process (another user's, saned's) wants it for a short
// exchange now and then, so a bind that finds the port taken waits for it a
// little; but any local user can hold it for good, so past that wait the
// exchange goes out from a port of its own. Scanners that answer to the
// sender are heard there; one that answers only to the plug-in's port is
// not, which is why the port is always tried first.
#pragma once

#include <cstdint>

#include "transport/common/unique_fd.h"
#include "transport/net/socket_wait.h"

namespace velmo::net {

// One exchange's time: a status request waits at most 30 x 100 ms for its
// answer, and discovery hears an interface for 3 s at the most. So two
// velmo processes never wait on each other for longer than this.
inline constexpr uint64_t kPortWaitMs = 3000;

enum class PortUse {
    Status,     // bound to any local address
    Discovery,  // bound to one interface's address, broadcasting enabled
};

// A UDP socket bound to (local_address, port). While another socket holds
// the port it waits until deadline; once that wait ran out, the socket is
// bound to a port of its own, and later calls do not wait again until the
// port was free once more (the trace says so once each time). Logs each
// failure with the message of its use and returns an invalid descriptor
// then.
UniqueFd open_port_socket(PortUse use, uint32_t local_address, const Deadline& deadline);

}  // namespace velmo::net
