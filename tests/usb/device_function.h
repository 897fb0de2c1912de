// What an emulated USB device does with the requests that reach its
// function: vendor control requests and the two bulk endpoints. The bed
// calls these under the device's lock, from umockdev's worker thread or from
// the thread that changed the device's state, so they must never block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmo::usbbed {

struct SetupPacket {
    uint8_t request_type = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

using Bytes = std::vector<uint8_t>;

class DeviceFunction {
  public:
    virtual ~DeviceFunction() = default;
    // A vendor request: the answer (IN) or an empty vector (OUT) on success,
    // nullopt to stall the control pipe.
    virtual std::optional<Bytes> vendor_request(const SetupPacket& setup,
                                                std::span<const uint8_t> data) = 0;
    virtual void bulk_out(std::span<const uint8_t> bytes) = 0;
    // Bytes for a bulk IN transfer of at most max bytes; nullopt while the
    // device has nothing to send (the transfer stays pending).
    virtual std::optional<Bytes> bulk_in(std::size_t max) = 0;
    // True once the device has left the bus: from then on every request
    // fails and every waiting transfer ends with ENODEV, as usbfs does for
    // an unplugged device.
    virtual bool unplugged() { return false; }
};

}  // namespace velmo::usbbed
