/*
 * Checks how replies from network scanners are judged before anything in them is used. The
 * datagrams are built in memory, mostly by encoding a ScannerInfo, so no socket is opened. The
 * discovery tests hand over a datagram with its sender, the subnet, a matcher and the addresses
 * found so far, and read back a verdict and a model. The status tests hand over the sender and the
 * request, and also look at the 80-byte record, which may change only when the verdict is
 * Accepted.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "transport/common/scanner_info.h"
#include "transport/net/reply_judging.h"

namespace {

using velmo::net::Datagram;
using velmo::net::DiscoveryVerdict;
using velmo::net::Sender;
using velmo::net::StatusRequest;
using velmo::net::StatusVerdict;
using velmo::net::Subnet;

// inet_addr gives network byte order, so senders, masks and found addresses all compare in the
// same order.
uint32_t ip(const char* text) {
    return inet_addr(text);
}

// The bytes must fit the datagram's buffer, as the copy has no bound of its own; the longest input
// here is kMaxDatagram.
Datagram datagram_of(const std::vector<uint8_t>& bytes) {
    Datagram d;
    std::memcpy(d.bytes.data(), bytes.data(), bytes.size());
    d.length = bytes.size();
    return d;
}

// All four bytes differ, so an echo with swapped or dropped bytes would not equal it.
constexpr uint32_t kTick = 0x8899aabb;

// The defaults make a proper answer to a request sent with kTick. A test changes one argument at a
// time, so a rejection has a single cause.
Datagram answer(const std::string& model, uint8_t marker = velmo::kReplyMarker,
                uint32_t tick_echo = kTick) {
    velmo::ScannerInfo info;
    info.marker = marker;
    info.model = model;
    info.tick_echo = tick_echo;
    auto record = velmo::encode_scanner_info(info);
    return datagram_of({record.begin(), record.end()});
}

int accept_all(void*) {
    return 1;
}
int accept_none(void*) {
    return 0;
}
int answer_two(void*) {
    return 2;
}

TEST(DiscoveryReply, JudgedByMatcherSubnetAndEarlierFinds) {
    const Subnet subnet{ip("10.7.1.1"), ip("255.255.255.0")};
    // The list of finds holds signed addresses; the cast keeps the same 32 bits.
    const std::vector<int32_t> found = {static_cast<int32_t>(ip("10.7.1.20"))};
    struct Case {
        Matcher matcher;
        const char* sender;
        DiscoveryVerdict verdict;
    };
    const Case cases[] = {
        {accept_all, "10.7.1.10", DiscoveryVerdict::Accepted},
        {accept_none, "10.7.1.10", DiscoveryVerdict::RejectedByMatcher},
        {answer_two, "10.7.1.10", DiscoveryVerdict::RejectedByMatcher},  // exactly 1 counts
        {nullptr, "10.7.1.10", DiscoveryVerdict::RejectedByMatcher},
        {accept_all, "10.7.2.10", DiscoveryVerdict::OffSubnet},
        {accept_all, "10.7.1.20", DiscoveryVerdict::AlreadyFound},
    };
    for (const Case& c : cases) {
        Datagram d = answer("LX 100D");
        auto judgement =
            velmo::net::judge_discovery_reply(d, ip(c.sender), subnet, c.matcher, found);
        EXPECT_EQ(judgement.verdict, c.verdict) << c.sender;
    }
}

TEST(DiscoveryReply, NamesTheFirstModelOfTheTableFromOffset15) {
    const Subnet subnet{ip("10.7.1.1"), ip("255.255.255.0")};
    Datagram d = answer("acme LX 100A and LX 170E");
    auto judgement = velmo::net::judge_discovery_reply(d, ip("10.7.1.9"), subnet, accept_all, {});
    ASSERT_EQ(judgement.verdict, DiscoveryVerdict::Accepted);
    ASSERT_TRUE(judgement.model);
    EXPECT_STREQ(judgement.model.name, "LX 170E");  // feeder models are searched first

    Datagram unknown = answer("LX 999");
    EXPECT_FALSE(
        velmo::net::judge_discovery_reply(unknown, ip("10.7.1.9"), subnet, accept_all, {}).model);
}

TEST(DiscoveryReply, TextOfAFullDatagramStaysInsideTheBuffer) {
    // No byte is zero, so nothing in the data ends the text. The length of c_str() can come out as
    // kMaxDatagram only if a terminator follows the last received byte.
    Datagram d = datagram_of(std::vector<uint8_t>(velmo::net::kMaxDatagram, 'x'));
    EXPECT_EQ(d.text_from(15).size(), velmo::net::kMaxDatagram - 15);
    EXPECT_EQ(std::strlen(d.c_str()), velmo::net::kMaxDatagram);
    // An offset beyond the received bytes gives an empty text.
    EXPECT_TRUE(d.text_from(4000).empty());
}

// The name starts at byte 16 and must have its zero within the record's remaining 64 bytes.
std::string model_text(const std::array<uint8_t, 80>& record) {
    return std::string(reinterpret_cast<const char*>(record.data() + 16));
}

TEST(StatusReply, CopiesTheAnswerAndCanonicalisesItsModelName) {
    struct Case {
        std::string sent;
        std::string kept;
    };
    const Case cases[] = {
        {"LX 170G with more text", "LX 170G"},
        {"Unknown 42", "Unknown 42"},  // no model of the table: the text stays
        {"", ""},
    };
    for (const Case& c : cases) {
        Datagram d = answer(c.sent);
        // State bytes are set after encoding, to see that they reach the record unchanged.
        d.bytes[5] = 1;      // busy
        d.bytes[13] = 0x04;  // jam
        std::array<uint8_t, 80> record{};
        ASSERT_EQ(velmo::net::judge_status_reply(d, Sender{ip("10.7.1.9"), 53550},
                                                 StatusRequest{ip("10.7.1.9"), 53550, kTick},
                                                 record.data()),
                  StatusVerdict::Accepted);
        EXPECT_EQ(0, std::memcmp(record.data(), "NETA", 4));
        EXPECT_EQ(record[5], 1);
        EXPECT_EQ(record[13], 0x04);
        EXPECT_EQ(model_text(record), c.kept);
        // Byte 15 holds the length of the name kept, not of the text sent: 7 for "LX 170G", 10 for
        // "Unknown 42", 0 for none.
        EXPECT_EQ(record[15], c.kept.size());
    }
}

// Only the scanner's own answer to this very request counts: from its
// address and port, with the reply marker, echoing the tick count sent.
// Everything else leaves the record alone, whatever state it claims.
TEST(StatusReply, TakesOnlyTheScannersAnswerToThisRequest) {
    std::array<uint8_t, 80> untouched;
    // A non-zero pattern, so that even a write of zeros shows up.
    untouched.fill(0xAB);
    Datagram jam = answer("LX 150W");
    jam.bytes[13] = velmo::kErrorJam;
    // Starts like an answer but ends after eight bytes, too early to carry the echoed tick count.
    Datagram short_answer = datagram_of({'N', 'E', 'T', 'A', 0x20, 0, 0, 0});
    struct Case {
        const char* name;
        Datagram datagram;
        Sender sender;
        bool check_echo;
        StatusVerdict verdict;
    };
    const Sender scanner{ip("10.7.1.9"), 53550};
    const Case cases[] = {
        {"the answer", jam, scanner, true, StatusVerdict::Accepted},
        {"another host", jam, {ip("10.7.1.8"), 53550}, true, StatusVerdict::OtherSender},
        {"another port of the scanner's address",
         jam,
         {ip("10.7.1.9"), 40000},
         true,
         StatusVerdict::OtherSender},
        {"an echoed request", answer("LX 150W", velmo::kRequestMarker), scanner, true,
         StatusVerdict::NotAnAnswer},
        {"another request's tick count", answer("LX 150W", velmo::kReplyMarker, kTick + 1), scanner,
         true, StatusVerdict::OtherRequest},
        {"no tick count at all", short_answer, scanner, true, StatusVerdict::OtherRequest},
        {"nothing received", Datagram{}, scanner, true, StatusVerdict::Empty},
        // A scanner configured as one that does not echo.
        {"unchecked echo", answer("LX 150W", velmo::kReplyMarker, 0), scanner, false,
         StatusVerdict::Accepted},
        {"unchecked echo, another host",
         answer("LX 150W", velmo::kReplyMarker, 0),
         {ip("10.7.1.8"), 53550},
         false,
         StatusVerdict::OtherSender},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so an accepted answer cannot spill into the next comparison.
        auto record = untouched;
        StatusRequest request{ip("10.7.1.9"), 53550, kTick, c.check_echo};
        EXPECT_EQ(velmo::net::judge_status_reply(c.datagram, c.sender, request, record.data()),
                  c.verdict);
        if (c.verdict == StatusVerdict::Accepted) {
            EXPECT_EQ(0, std::memcmp(record.data(), "NETA\x20", 5));
        } else {
            EXPECT_EQ(record, untouched);
        }
    }
}

TEST(StatusReply, ModelNameWithoutTerminatorIsBoundedByTheRecord) {
    std::array<uint8_t, 80> record{};
    std::memset(record.data() + 16, 'z', 64);
    // Fills bytes 16 to 79 and leaves no terminator. The last byte has to give way to a zero,
    // which leaves 63 characters.
    velmo::net::canonicalise_model_name(record.data());
    EXPECT_EQ(record[15], 63);
    EXPECT_EQ(record[79], 0);
    EXPECT_EQ(model_text(record), std::string(63, 'z'));

    // A model name right at the end of an unterminated field is still found.
    std::memset(record.data() + 16, 'z', 64);
    // The name fills bytes 73 to 79, the last seven. It must be looked up before byte 79 is made
    // zero, or just "LX 100" would be left, which lacks the final letter. The found name then
    // moves to byte 16.
    std::memcpy(record.data() + 80 - 7, "LX 100A", 7);
    velmo::net::canonicalise_model_name(record.data());
    EXPECT_EQ(model_text(record), "LX 100A");
    EXPECT_EQ(record[15], 7);
}

}  // namespace
