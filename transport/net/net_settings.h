// Process-wide settings of the network plug-in: time-outs and the port.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/common/timeout_table.h"

namespace velmo::net {

TimeoutTable& timeouts();

// The port of every socket of the plug-in: discovery, status, data, probe.
extern std::atomic<uint16_t> g_port;

}  // namespace velmo::net
