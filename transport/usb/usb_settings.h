// Process-wide settings of the USB plug-in: time-outs and endpoints.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/common/device_timeouts.h"
#include "transport/common/timeout_table.h"

namespace velmo::usb {

TimeoutTable& timeouts();
// The tables of the scanners given time-outs of their own (keyed, as the
// opened-device list, by the low 8 bits of the address); a transfer on a
// scanner follows timeouts_of(its address).
DeviceTimeouts& device_timeouts();
inline TimeoutTable& timeouts_of(int32_t device_number) {
    return device_timeouts().of(static_cast<uint8_t>(device_number));
}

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
