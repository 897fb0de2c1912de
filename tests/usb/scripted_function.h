// A device function the test steers directly: it answers the status
// exchange from a ScannerInfo (optionally with wrong echoes first, or not at
// all) and sends queued bulk IN data.
#pragma once

#include <deque>

#include "tests/usb/device_function.h"
#include "transport/common/scanner_info.h"

namespace velmo::usbbed {

class ScriptedFunction : public DeviceFunction {
  public:
    ScannerInfo info;
    int wrong_echoes = 0;  // answers with a wrong tick echo before the right one
    bool silent = false;   // stalls every answer request
    // Without queued data a bulk IN transfer waits when true, otherwise it
    // ends at once with zero bytes (an idle device).
    bool hold_reads = false;
    // A device that never runs dry: every bulk IN transfer gets full
    // packets of this byte, queued data or not.
    bool endless_in = false;
    std::deque<Bytes> bulk_in_queue;  // each entry ends with a short packet

    std::optional<Bytes> vendor_request(const SetupPacket& setup,
                                        std::span<const uint8_t> data) override;
    void bulk_out(std::span<const uint8_t>) override {}
    std::optional<Bytes> bulk_in(std::size_t max) override;

  private:
    uint32_t tick_ = 0;
};

}  // namespace velmo::usbbed
