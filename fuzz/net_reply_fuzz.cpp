// Any datagram, judged as a discovery answer (through the backend's own
// matcher) and as a status answer, exactly as the network plug-in and the
// backend judge what it receives. The first input byte picks
// the sender's relation to the interface and to the asked address; the rest
// is the datagram (cut to the largest one the plug-in receives).
// Seeds: answers captured from velmo-virtual-scanner (lx*), an echoed
// request, an answer naming no model and a full 512-byte datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "backend/device/net_reply_match.h"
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

    std::unique_ptr<uint8_t[]> record(new uint8_t[velmo::kScannerInfoSize]());
    const uint32_t asked = (selector & 8) ? sender : interface_address;
    if (velmo::net::accept_status_reply(*datagram, sender, asked, record.get())) {
        const char* name = reinterpret_cast<const char*>(record.get() + 16);
        std::size_t length = strnlen(name, 64);
        if (length > 63 || record[15] != length) __builtin_trap();
    }
    return 0;
}
