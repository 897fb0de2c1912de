// How discovery and the status port judge a received datagram. Pure: no
// sockets, so the plug-in and the fuzz target run the very same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "transport/common/model_table.h"
#include "transport/common/transport_api.h"

namespace velmo::net {

inline constexpr std::size_t kMaxDatagram = 512;

// One received datagram in a zero-filled buffer one byte longer than the
// largest datagram, so that its text is terminated whatever arrived: the
// matcher and the log read it as text.
struct Datagram {
    std::array<uint8_t, kMaxDatagram + 1> bytes{};
    std::size_t length = 0;

    // The bytes from offset on, up to the first NUL.
    std::string_view text_from(std::size_t offset) const;
    const char* c_str() const { return reinterpret_cast<const char*>(bytes.data()); }
};

// An interface's IPv4 address and netmask, network byte order.
struct Subnet {
    uint32_t address = 0;
    uint32_t netmask = 0;
};

enum class DiscoveryVerdict { Accepted, RejectedByMatcher, OffSubnet, AlreadyFound };

struct DiscoveryJudgement {
    DiscoveryVerdict verdict = DiscoveryVerdict::RejectedByMatcher;
    ModelMatch model;  // the model named from offset 15 on, when accepted
};

// A discovery answer counts when the matcher returns exactly 1, the sender
// is on the interface's subnet and it was not found before in this call.
// A null matcher accepts nothing.
DiscoveryJudgement judge_discovery_reply(Datagram& datagram, uint32_t sender, Subnet subnet,
                                         Matcher matcher, std::span<const int32_t> found);

// One status request as it went out: what its answer must match.
struct StatusRequest {
    uint32_t address = 0;    // the scanner's, network byte order
    uint16_t port = 0;       // the scanner's, host byte order
    uint32_t tick = 0;       // the tick count sent at bytes 8..11
    bool check_echo = true;  // false for a scanner that does not echo it
};

// Where a received datagram came from.
struct Sender {
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;     // host byte order
};

enum class StatusVerdict {
    Accepted,
    Empty,         // nothing arrived
    OtherSender,   // not from the scanner's address and port
    NotAnAnswer,   // no reply marker at byte 4
    OtherRequest,  // the tick count echoed is not this request's
};

// A status answer counts when it comes from the scanner's address and port,
// carries the reply marker at byte 4 and echoes the request's tick count at
// bytes 8..11 (unless the scanner is known not to echo). Only then is it
// copied into the 80-byte record and its model name canonicalised;
// otherwise the record is untouched.
StatusVerdict judge_status_reply(const Datagram& datagram, Sender sender,
                                 const StatusRequest& request, uint8_t* record);

// Replaces the model text at offset 16 by the first table name it contains
// and sets byte 15 to the length of the text now there. The search never
// runs past the record; a name without a terminator is cut to 63 characters
// so that the record always holds NUL-terminated text.
void canonicalise_model_name(uint8_t* record);

}  // namespace velmo::net
