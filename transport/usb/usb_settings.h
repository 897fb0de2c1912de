// Process-wide settings of the USB plug-in: time-outs and endpoints.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/common/timeout_table.h"

namespace velmo::usb {

TimeoutTable& timeouts();

// Endpoint addresses; only the low 8 bits reach libusb. Unset at load.
extern std::atomic<uint32_t> g_endpoint_in;
extern std::atomic<uint32_t> g_endpoint_out;

inline unsigned char endpoint_in() {
    return static_cast<unsigned char>(g_endpoint_in.load());
}
inline unsigned char endpoint_out() {
    return static_cast<unsigned char>(g_endpoint_out.load());
}

}  // namespace velmo::usb
