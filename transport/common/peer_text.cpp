/*
 * Makes a peer's bytes printable in one pass over a bounded prefix. The limit counts input bytes,
 * so 80 escaped ones give 320 characters before the dots.
 */
#include "transport/common/peer_text.h"

namespace velmo {

std::string traced_peer_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string_view shown = text.substr(0, kTracedPeerTextMax);
    std::string traced;
    traced.reserve(shown.size() + 3);
    for (char c : shown) {
        // Unsigned first: a negative char would shift to a negative index into kHex.
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            traced += "\\\\";
        } else if (is_printable_ascii(byte)) {
            traced += c;
        } else {
            traced += "\\x";
            traced += kHex[byte >> 4];
            traced += kHex[byte & 0xf];
        }
    }
    if (shown.size() < text.size()) traced += "...";
    return traced;
}

}  // namespace velmo
