#include "transport/common/peer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a neighbour on the network can put into the trace: printable text
// only, every other byte visible as an escape, and a bounded length.
TEST(PeerText, KeepsPrintableTextAndEscapesTheRest) {
    struct Case {
        std::string sent;
        std::string traced;
    };
    const Case cases[] = {
        {"LX 150W", "LX 150W"},
        {"\x1b]0;owned\x07LX 150W\x1b[2J", "\\x1b]0;owned\\x07LX 150W\\x1b[2J"},
        {std::string("NETA \0x", 7), "NETA \\x00x"},
        {"a\\x1b", "a\\\\x1b"},  // a backslash cannot pose as an escape
        {"\x7f\xff\r\n", "\\x7f\\xff\\x0d\\x0a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velmo::traced_peer_text(c.sent), c.traced);
    }
}

TEST(PeerText, ShowsABoundedPartOfALongText) {
    const std::string sent(512, 'x');
    EXPECT_EQ(velmo::traced_peer_text(sent), std::string(velmo::kTracedPeerTextMax, 'x') + "...");
    EXPECT_EQ(velmo::traced_peer_text(std::string(velmo::kTracedPeerTextMax, 'x')),
              std::string(velmo::kTracedPeerTextMax, 'x'));
}

}  // namespace
