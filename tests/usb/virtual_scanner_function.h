// The virtual scanner core as the function of an emulated USB device: the
// status exchange on vendor requests 0x70/0x71, the command session on the
// bulk endpoints.
#pragma once

#include <optional>
#include <string>

#include "tests/usb/device_function.h"
#include "tests/usb/emulated_device.h"
#include "tools/virtual-scanner/core/session.h"

namespace velmo::usbbed {

class VirtualScannerFunction : public DeviceFunction {
  public:
    // The scanner must outlive the function.
    explicit VirtualScannerFunction(vscan::VirtualScanner& scanner);

    std::optional<Bytes> vendor_request(const SetupPacket& setup,
                                        std::span<const uint8_t> data) override;
    void bulk_out(std::span<const uint8_t> bytes) override;
    // Held while the scanner has nothing to send (an idle device NAKs); a
    // stalled stream therefore ends in the host's time-out.
    std::optional<Bytes> bulk_in(std::size_t max) override;
    // A scripted drop of the link is the cable pulled: the device is gone.
    bool unplugged() override;

  private:
    vscan::VirtualScanner& scanner_;
    vscan::Session session_;
    std::optional<ScannerInfoBytes> answer_;
    bool unplugged_ = false;
};

// The USB identity of the scanner at the address: the family's IDs, its
// serial number and an identification text naming its model.
DeviceIdentity identity_of(const vscan::VirtualScanner& scanner, uint8_t address);

}  // namespace velmo::usbbed
