// Text that a peer chose (a scanner's model text, a received datagram), as
// it may go into the trace: a terminal that shows the trace must not run
// what a neighbour on the network put into it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

// Printable ASCII: a blank up to '~'.
inline bool is_printable_ascii(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7e;
}

// The peer's text shown in the trace: printable ASCII kept, a backslash as
// "\\", every other byte as "\xHH"; at most kTracedPeerTextMax bytes of it,
// and "..." after a text cut there.
inline constexpr std::size_t kTracedPeerTextMax = 80;
std::string traced_peer_text(std::string_view text);

}  // namespace velmo
