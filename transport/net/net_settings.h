// Process-wide settings of the network plug-in: time-outs and the port.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/common/timeout_table.h"

namespace velmo::net {

TimeoutTable& timeouts();

// The port of every socket of the plug-in: discovery, status, data, probe.
extern std::atomic<uint16_t> g_port;

// Whether a status answer from the scanner at address (network byte order)
// must echo the request's tick count: true unless the configuration names
// the scanner as one that does not echo it.
bool tick_echo_checked(uint32_t address);

}  // namespace velmo::net
