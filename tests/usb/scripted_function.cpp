/*
 * Plays the scanner's side of the bus from the fields a test sets: it remembers the tick of the
 * last status request for its answers and serves bulk IN transfers from the queue.
 */
#include "tests/usb/scripted_function.h"

#include <algorithm>

namespace velmo::usbbed {

// An empty optional refuses the request, whereas empty Bytes accept it without data.
std::optional<Bytes> ScriptedFunction::vendor_request(const SetupPacket& setup,
                                                      std::span<const uint8_t> data) {
    if (setup.request == 0x70 && setup.request_type == 0x40) {
        if (!decode_neta_request(data.data(), data.size(), &tick_)) return std::nullopt;
        return Bytes{};
    }
    if (setup.request == 0x71 && setup.request_type == 0xC0 && !silent) {
        ScannerInfo answer = info;
        answer.tick_echo = tick_;
        if (wrong_echoes > 0) {
            --wrong_echoes;
            answer.tick_echo = tick_ + 1;
        }
        ScannerInfoBytes bytes = encode_scanner_info(answer);
        return Bytes(bytes.begin(), bytes.end());
    }
    return std::nullopt;
}

std::optional<Bytes> ScriptedFunction::bulk_in(std::size_t max) {
    // Comes before the queue check, so queued data stays untouched while this is set.
    if (endless_in) return Bytes(max, 0x5A);
    if (bulk_in_queue.empty()) {
        if (hold_reads) return std::nullopt;
        return Bytes{};
    }
    Bytes& front = bulk_in_queue.front();
    // A transfer takes bytes from one entry only, even if more would fit.
    std::size_t n = std::min(max, front.size());
    Bytes out(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    if (front.empty()) bulk_in_queue.pop_front();
    return out;
}

}  // namespace velmo::usbbed
