// Any datagram, judged as a discovery answer (through the backend's own
// matcher) and as a status answer, exactly as the network plug-in and the
// backend judge what it receives. The first input byte picks the sender's
// relation to the interface, to the asked address and port and to the
// request's tick count; the rest is the datagram (cut to the largest one
// the plug-in receives).
// Seeds: answers captured from velmo-virtual-scanner (lx*), an echoed
// request, an answer naming no model and a full 512-byte datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "backend/device/net_reply_match.h"
#include "transport/common/byte_order.h"
#include "transport/common/scanner_info.h"
#include "transport/net/reply_judging.h"

namespace {

using velmo::net::Datagram;

int accept_all(void*) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    // On the heap and exactly sized, so that a read past either buffer is caught.
    auto datagram = std::make_unique<Datagram>();
    datagram->length = size < velmo::net::kMaxDatagram ? size : velmo::net::kMaxDatagram;
    std::memcpy(datagram->bytes.data(), data, datagram->length);

    const uint32_t interface_address = 0x0101070A;                     // 10.7.1.1
    const uint32_t sender = (selector & 1) ? 0x0901070A : 0x0902070A;  // on or off the subnet
    const int32_t found[] = {static_cast<int32_t>((selector & 2) ? sender : 0)};
    const velmo::net::Subnet subnet{interface_address, 0x00FFFFFF};
    velmo::net::judge_discovery_reply(*datagram, sender, subnet,
                                      (selector & 4) ? accept_all : velmo::NetReplyMatch, found);

    // The status request: asked of the sender or of another address, the
    // answer from the scanner's port or another, with the tick count the
    // datagram echoes or another, the echo checked or not.
    std::unique_ptr<uint8_t[]> record(new uint8_t[velmo::kScannerInfoSize]());
    const uint32_t echoed = velmo::get_le32(&datagram->bytes[velmo::info_offset::kTickEcho]);
    velmo::net::StatusRequest request{(selector & 8) ? sender : interface_address, 53550,
                                      (selector & 16) ? echoed : echoed + 1, (selector & 32) == 0};
    const velmo::net::Sender from{sender, static_cast<uint16_t>((selector & 64) ? 53550 : 40000)};
    velmo::net::StatusVerdict verdict =
        velmo::net::judge_status_reply(*datagram, from, request, record.get());
    if (verdict == velmo::net::StatusVerdict::Accepted) {
        // Only the asked scanner's answer to this request is ever taken.
        if (from.address != request.address || from.port != request.port ||
            (request.check_echo && echoed != request.tick) || datagram->bytes[4] != 0x20)
            __builtin_trap();
        const char* name = reinterpret_cast<const char*>(record.get() + 16);
        std::size_t length = strnlen(name, 64);
        if (length > 63 || record[15] != length) __builtin_trap();
    } else {
        for (std::size_t i = 0; i < velmo::kScannerInfoSize; ++i) {
            if (record[i] != 0) __builtin_trap();  // a dropped datagram writes nothing
        }
    }
    return 0;
}
