/*
 * Checks how the virtual scanner answers single status datagrams, without any session or socket.
 * Each test encodes a request, passes its bytes straight to answer_status_request() and decodes
 * the answer, if there is one. The scanner keeps its scripted counts between calls, so in the
 * tests that use them the order of requests matters.
 */
#include <gtest/gtest.h>

#include "tools/virtual-scanner/core/virtual_scanner.h"

namespace velmo::vscan {
namespace {

// Without an answer the result is a default ScannerInfo, which can look like a real one; a caller
// that must tell silence apart passes `answered`.
ScannerInfo ask(VirtualScanner& scanner, int64_t tick, bool* answered = nullptr) {
    auto request = encode_neta_request(tick);
    auto answer = scanner.answer_status_request(request.data(), request.size());
    if (answered) *answered = answer.has_value();
    return answer ? decode_scanner_info(answer->data()) : ScannerInfo{};
}

TEST(StatusAnswer, EchoesTheTickAndNamesTheScanner) {
    VirtualScanner scanner({});
    auto request = encode_neta_request(0x1122334455667788);
    auto answer = scanner.answer_status_request(request.data(), request.size(), "10.1.1.1:53550");
    ASSERT_TRUE(answer);
    // The tick comes back low byte first and cut to its lower 32 bits: 0x1122334455667788 returns
    // as 88 77 66 55 in bytes 8 to 11.
    EXPECT_EQ((std::vector<uint8_t>(answer->begin(), answer->begin() + 16)),
              (std::vector<uint8_t>{'N', 'E', 'T', 'A', 0x20, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x06,
                                    0, 0, 7}));
    EXPECT_EQ(decode_scanner_info(answer->data()).model, "LX 150W");

    // A scanner that does not echo the tick count, for the driver's setting
    // that takes its answers without it.
    ScannerConfig no_echo;
    no_echo.faults.udp_no_echo = true;
    VirtualScanner mute_echo(no_echo);
    EXPECT_EQ(ask(mute_echo, 0x11223344).tick_echo, 0u);

    // The 8-byte probe is a request too.
    auto probe = scanner.answer_status_request(request.data(), kNetaProbeSize);
    // The same request cut to its first 8 bytes is still answered, but the echo is 0 although the
    // full request carried a tick.
    ASSERT_TRUE(probe);
    EXPECT_EQ(decode_scanner_info(probe->data()).tick_echo, 0u);
}

TEST(StatusAnswer, SourceBitsFollowTheModelUnlessGiven) {
    struct Case {
        const char* model;
        // Empty means the bits are worked out from the model. A given value wins: LX 100A yields
        // 0x00 by itself and 0x02 when told so.
        std::optional<uint8_t> bits;
        uint8_t expected;
    };
    for (const Case& c : {Case{"LX 100D", {}, 0x02}, Case{"LX 100A", {}, 0x00},
                          Case{"LX 1900K", {}, 0x06}, Case{"LX 100A", 0x02, 0x02}}) {
        ScannerConfig config;
        config.model = c.model;
        config.source_bits = c.bits;
        VirtualScanner scanner(config);
        ScannerInfo info = ask(scanner, 1);
        EXPECT_EQ(info.source_bits, c.expected) << c.model;
        EXPECT_EQ(info.model, c.model);
    }
}

TEST(StatusAnswer, MalformedDatagramsGetNoAnswer) {
    VirtualScanner scanner({});
    auto request = encode_neta_request(5);
    auto reply_marker = request;
    // One changed byte turns a valid request into a reply, which must stay unanswered or two
    // scanners could answer each other without end.
    reply_marker[4] = kReplyMarker;
    const uint8_t junk[] = {'N', 'E', 'T', 'X', 0x10, 0, 0, 0, 1, 2, 3, 4};
    // One byte short of the 8-byte probe, the shortest request answered in these tests.
    EXPECT_FALSE(scanner.answer_status_request(request.data(), 7));
    EXPECT_FALSE(scanner.answer_status_request(reply_marker.data(), reply_marker.size()));
    EXPECT_FALSE(scanner.answer_status_request(junk, sizeof junk));
    EXPECT_FALSE(scanner.answer_status_request(nullptr, 0));
    // The untouched request is still answered, so the refusals above come from the changes made
    // and not from a mute scanner.
    EXPECT_TRUE(scanner.answer_status_request(request.data(), request.size()));
}

TEST(StatusAnswer, ScriptedBusySilenceAndErrorBits) {
    ScannerConfig config;
    config.faults.udp_busy = 2;
    config.faults.udp_silent = 1;
    config.faults.udp_error_bits = 0x01;
    VirtualScanner scanner(config);
    bool answered = true;
    // Silence comes first and does not use up the busy count: request 1 gets no answer, requests 2
    // and 3 report busy and request 4 reports 0. The error bits have no count and show in all
    // three answers.
    ask(scanner, 1, &answered);
    EXPECT_FALSE(answered);
    std::vector<int> busy;
    for (int i = 0; i < 3; ++i) {
        ScannerInfo info = ask(scanner, 2 + i, &answered);
        EXPECT_TRUE(answered);
        EXPECT_EQ(info.error_bits, 0x01);
        busy.push_back(info.busy);
    }
    EXPECT_EQ(busy, (std::vector<int>{1, 1, 0}));

    ScannerConfig mute;
    // A negative count does not run down, unlike the 1 used above, so repeated requests stay
    // unanswered.
    mute.faults.udp_silent = -1;
    VirtualScanner silent(mute);
    for (int i = 0; i < 3; ++i) {
        ask(silent, i, &answered);
        EXPECT_FALSE(answered);
    }
}

TEST(StatusAnswer, JamAndCoverShowInTheErrorBits) {
    ScannerConfig jam;
    // The fault shows in the status answer with no page requested, and the exact comparison also
    // rules out any other error bit.
    jam.faults.jam = kNow;
    VirtualScanner jammed(jam);
    EXPECT_EQ(ask(jammed, 1).error_bits, kErrorJam);
    ScannerConfig cover;
    cover.faults.cover_open = kNow;
    VirtualScanner open(cover);
    EXPECT_EQ(ask(open, 1).error_bits, kErrorCoverOpen);
}

}  // namespace
}  // namespace velmo::vscan
