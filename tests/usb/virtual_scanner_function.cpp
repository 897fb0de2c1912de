/*
 * Connects an emulated USB device to the virtual scanner: vendor request 0x70 computes a status
 * answer and stores it, and 0x71 hands it back, while bulk traffic passes through one session in
 * both directions. A request that matches neither gets nullopt, as does 0x71 while no answer is
 * stored.
 */
#include "tests/usb/virtual_scanner_function.h"

namespace velmo::usbbed {

VirtualScannerFunction::VirtualScannerFunction(vscan::VirtualScanner& scanner)
    : scanner_(scanner), session_(scanner, "usb") {}

std::optional<Bytes> VirtualScannerFunction::vendor_request(const SetupPacket& setup,
                                                            std::span<const uint8_t> data) {
    if (setup.request_type == 0x40 && setup.request == 0x70) {
        answer_ = scanner_.answer_status_request(data.data(), data.size(), "usb");
        return Bytes{};
    }
    if (setup.request_type == 0xC0 && setup.request == 0x71 && answer_) {
        return Bytes(answer_->begin(), answer_->end());
    }
    return std::nullopt;
}

void VirtualScannerFunction::bulk_out(std::span<const uint8_t> bytes) {
    session_.host_sent(bytes.data(), bytes.size());
}

std::optional<Bytes> VirtualScannerFunction::bulk_in(std::size_t max) {
    if (!session_.has_output()) return std::nullopt;
    Bytes out(max);
    // The buffer starts at max bytes and is cut to what the session delivered.
    out.resize(session_.device_read(out.data(), max));
    return out;
}

bool VirtualScannerFunction::unplugged() {
    // Latched: once a drop was requested the device stays gone, whatever the session says later.
    unplugged_ = unplugged_ || session_.drop_requested();
    return unplugged_;
}

DeviceIdentity identity_of(const vscan::VirtualScanner& scanner, uint8_t address) {
    DeviceIdentity id;
    id.vendor_id = VELMO_USB_VENDOR_ID;
    id.product_id = VELMO_USB_PRODUCT_ID;
    id.address = address;
    id.serial = scanner.serial();
    id.device_id = "MFG:ORVANE;CMD:NETA;MDL:" + scanner.model() + ";CLS:SCANNER;";
    return id;
}

}  // namespace velmo::usbbed
