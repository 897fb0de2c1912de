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

// A status answer counts when something arrived from the asked address with
// the reply marker at byte 4. It is then copied into the 80-byte record and
// its model name canonicalised; otherwise the record is untouched.
bool accept_status_reply(const Datagram& datagram, uint32_t sender, uint32_t asked,
                         uint8_t* record);

// Replaces the model text at offset 16 by the first table name it contains
// and sets byte 15 to the length of the text now there. The search never
// runs past the record; a name without a terminator is cut to 63 characters
// so that the record always holds NUL-terminated text.
void canonicalise_model_name(uint8_t* record);

}  // namespace velmo::net
