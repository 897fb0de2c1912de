// The status request against scanner hosts in namespaces of their own.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/net/plugin/net_host.h"
#include "tests/net/plugin/net_peers.h"

namespace velmo::bed {
namespace {

constexpr int kPort = 53550;

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class StatusPort : public ::testing::Test {
  protected:
    void SetUp() override {
        scanner.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
        stranger_link = stranger.link_to_backend("sb", "10.1.2.1/24", "10.1.2.2/24");
        record.fill(0xAB);  // shows which bytes the call wrote
    }
    NetPlugin plugin;
    Host scanner, stranger;
    std::string stranger_link;
    std::array<unsigned char, 80> record{};
    const int32_t asked = static_cast<int32_t>(ip("10.1.1.2"));
};

TEST_F(StatusPort, CopiesTheAnswerAndCanonicalisesTheModelName) {
    UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort),
                 answer_with(scanner_answer("LX 170G network scanner", 1)));
    EXPECT_EQ(plugin.GetStatusFromSpecialPort(asked, record.data()), 0);
    EXPECT_EQ(0, std::memcmp(record.data(), "NETA\x20\x01", 6));
    EXPECT_STREQ(reinterpret_cast<char*>(record.data() + 16), "LX 170G");
    EXPECT_EQ(record[15], 7);
    EXPECT_EQ(record[12], 0x02);

    auto requests = peer.received();
    ASSERT_EQ(requests.size(), 1u);  // sent once
    ASSERT_EQ(requests[0].bytes.size(), 12u);
    EXPECT_EQ(0, std::memcmp(requests[0].bytes.data(), "NETA\x10\0\0\0", 8));
    EXPECT_EQ(ntohs(requests[0].from.sin_port), kPort);
    EXPECT_NE(plugin.log().find("GetStatus recvfrom OK!.\n"), std::string::npos);
}

TEST_F(StatusPort, SilentScannerGivesZeroAndLeavesTheRecordAlone) {
    UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort), nullptr);
    auto before = record;
    int64_t start = now_ms();
    EXPECT_EQ(plugin.GetStatusFromSpecialPort(asked, record.data()), 0);
    int64_t took = now_ms() - start;
    EXPECT_EQ(record, before);
    EXPECT_EQ(count_of(plugin.log(), "GetStatusFromSpecialPort timeout!\n"), 30u);
    EXPECT_GT(took, 2000);
    EXPECT_LT(took, 10000);
    EXPECT_EQ(peer.received().size(), 1u);
}

// Junk from another host and from the scanner's own address (no reply
// marker) floods the port, bounded in count and time, while the scanner
// answers late or not at all: the junk uses up none of the waits, the
// answer is taken when it comes, and silence still reads as no answer.
TEST_F(StatusPort, AFloodOfOtherDatagramsNeitherHidesTheAnswerNorCountsAsOne) {
    struct Case {
        const char* name;
        bool scanner_answers;
    };
    for (const Case& c : {Case{"late answer", true}, Case{"silent scanner", false}}) {
        SCOPED_TRACE(c.name);
        NetPlugin fresh;
        record.fill(0xAB);
        UniqueFd from_scanner = bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", 4000);
        UniqueFd from_stranger = bound_socket(stranger, SOCK_DGRAM, "0.0.0.0", kPort);
        std::atomic<bool> done{false};
        auto flood = [&done](int fd, const char* backend_address) {
            sockaddr_in backend{};
            backend.sin_family = AF_INET;
            backend.sin_port = htons(kPort);
            backend.sin_addr.s_addr = ip(backend_address);
            std::vector<uint8_t> junk = scanner_answer("LX 150W");
            junk[4] = 0x10;  // the request marker: not an answer
            int64_t end = now_ms() + 4000;
            for (int i = 0; i < 20000 && !done && now_ms() < end; ++i) {
                send_to(fd, junk, backend);
                if (i % 50 == 49) usleep(1000);
            }
        };
        std::thread stranger_flood(flood, from_stranger.get(), "10.1.2.1");
        std::thread scanner_flood(flood, from_scanner.get(), "10.1.1.1");
        UdpPeer::Handler late = [](int fd, const UdpPeer::Datagram& d) {
            usleep(1500000);  // half the call's time, well past thirty datagrams
            send_to(fd, echoing(scanner_answer("LX 1900K"), d), d.from);
        };
        UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort),
                     c.scanner_answers ? late : nullptr);
        int64_t start = now_ms();
        int result = fresh.GetStatusFromSpecialPort(asked, record.data());
        int64_t took = now_ms() - start;
        done = true;
        stranger_flood.join();
        scanner_flood.join();
        EXPECT_EQ(result, 0);
        EXPECT_LT(took, 10000);  // a hang bound only
        if (c.scanner_answers) {
            EXPECT_EQ(record[4], 0x20);
            EXPECT_STREQ(reinterpret_cast<char*>(record.data() + 16), "LX 1900K");
        } else {
            std::array<unsigned char, 80> untouched;
            untouched.fill(0xAB);
            EXPECT_EQ(record, untouched);
            EXPECT_EQ(count_of(fresh.log(), "GetStatusFromSpecialPort timeout!\n"), 30u);
        }
    }
}

TEST_F(StatusPort, EchoedRequestIsIgnored) {
    UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort),
                 [](int fd, const UdpPeer::Datagram& d) {
                     send_to(fd, d.bytes, d.from);  // the request itself, 0x10 at byte 4
                     send_to(fd, echoing(scanner_answer("LX 150V"), d), d.from);
                 });
    EXPECT_EQ(plugin.GetStatusFromSpecialPort(asked, record.data()), 0);
    EXPECT_EQ(record[4], 0x20);
    EXPECT_STREQ(reinterpret_cast<char*>(record.data() + 16), "LX 150V");
}

// A forged answer claims a jam: sent blind from a third host as the
// scanner's own address and port, from another port of the scanner's
// address, and from the third host's address. None is believed, each is
// counted in the log, and the scanner's real answer is taken.
TEST_F(StatusPort, ForgedAnswersAreDroppedAndCountedNeverBelieved) {
    stranger.shell("ip addr add 10.1.1.2/32 dev " + stranger_link);  // poses as the scanner
    std::vector<uint8_t> jam = scanner_answer("LX 150W", 1);
    jam[13] = 0x04;                                                               // paper jam
    for (uint8_t i = 0; i < 4; ++i) jam[8 + i] = static_cast<uint8_t>(0x5a + i);  // a guess
    std::atomic<bool> done{false};
    auto forge = [&](int fd) {
        sockaddr_in backend{};
        backend.sin_family = AF_INET;
        backend.sin_port = htons(kPort);
        backend.sin_addr.s_addr = ip("10.1.2.1");
        for (int64_t end = now_ms() + 4000; !done && now_ms() < end;) {
            send_to(fd, jam, backend);
            usleep(5000);
        }
    };
    UniqueFd as_scanner = bound_socket(stranger, SOCK_DGRAM, "10.1.1.2", kPort);
    UniqueFd as_scanner_other_port = bound_socket(stranger, SOCK_DGRAM, "10.1.1.2", 4000);
    UniqueFd as_itself = bound_socket(stranger, SOCK_DGRAM, "10.1.2.2", kPort);
    std::thread forgers[] = {std::thread(forge, as_scanner.get()),
                             std::thread(forge, as_scanner_other_port.get()),
                             std::thread(forge, as_itself.get())};
    UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort),
                 [](int fd, const UdpPeer::Datagram& d) {
                     usleep(400000);  // long enough for many forgeries to arrive first
                     send_to(fd, echoing(scanner_answer("LX 150W"), d), d.from);
                 });
    int result = plugin.GetStatusFromSpecialPort(asked, record.data());
    done = true;
    for (std::thread& t : forgers) t.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(record[5], 0);   // not busy
    EXPECT_EQ(record[13], 0);  // no jam
    EXPECT_STREQ(reinterpret_cast<char*>(record.data() + 16), "LX 150W");
    std::string log = plugin.log();
    auto at = log.find("GetStatusFromSpecialPort dropped ");
    ASSERT_NE(at, std::string::npos) << log;
    int others = 0, no_answer = -1, other_request = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at,
                          "GetStatusFromSpecialPort dropped %d datagrams from other senders, %d "
                          "that were no answer, %d answering another request",
                          &others, &no_answer, &other_request),
              3);
    EXPECT_GT(others, 0);
    EXPECT_EQ(no_answer, 0);
    EXPECT_GT(other_request, 0);
}

// A scanner configured as one that does not echo the tick count is heard
// without it; every other scanner is not.
TEST_F(StatusPort, TheEchoCheckIsOffOnlyForTheScannersNamedSo) {
    auto set_unechoed = plugin.library.bind<SetUnechoedScannersOp>("set_unechoed_scanners");
    ASSERT_NE(set_unechoed, nullptr);
    UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort),
                 [](int fd, const UdpPeer::Datagram& d) {
                     send_to(fd, scanner_answer("LX 100D"), d.from);  // tick count 0
                 });
    const int32_t others[] = {static_cast<int32_t>(ip("10.1.2.2"))};
    const int32_t this_one[] = {static_cast<int32_t>(ip("10.1.2.2")), asked};
    struct Case {
        const char* name;
        const int32_t* unechoed;
        int count;
        bool heard;
    };
    for (const Case& c :
         {Case{"checked", nullptr, 0, false}, Case{"another one named", others, 1, false},
          Case{"named", this_one, 2, true}}) {
        SCOPED_TRACE(c.name);
        set_unechoed(c.unechoed, c.count);
        record.fill(0xAB);
        EXPECT_EQ(plugin.GetStatusFromSpecialPort(asked, record.data()), 0);
        EXPECT_EQ(record[4], c.heard ? 0x20 : 0xAB);
    }
    set_unechoed(nullptr, 0);
}

// Another process's exchange holds the port: the request waits for it and
// goes out from it once it is free. A port held for longer than one
// exchange is given up: the request goes out from a port of its own (said
// once in the log), later requests do not wait for it again, and once it
// is free they take it again.
TEST_F(StatusPort, WaitsBrieflyForAHeldPortThenUsesOneOfItsOwn) {
    UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort),
                 answer_with(scanner_answer("LX 100D")));
    auto hold_port = [] { return backend_socket(SOCK_DGRAM, "0.0.0.0", kPort); };
    auto status_from = [&](uint16_t expected_port) {
        record.fill(0xAB);
        std::size_t before = peer.received().size();
        EXPECT_EQ(plugin.GetStatusFromSpecialPort(asked, record.data()), 0);
        EXPECT_STREQ(reinterpret_cast<char*>(record.data() + 16), "LX 100D");
        auto requests = peer.received();
        ASSERT_EQ(requests.size(), before + 1);
        if (expected_port != 0) {
            EXPECT_EQ(ntohs(requests.back().from.sin_port), expected_port);
        } else {
            EXPECT_NE(ntohs(requests.back().from.sin_port), kPort);
        }
    };
    UniqueFd holder = hold_port();
    std::thread release([&] {
        usleep(1000000);
        holder.reset();
    });
    status_from(kPort);
    release.join();
    std::string log = plugin.log();
    EXPECT_NE(log.find("UDP port 53550 is in use, waiting up to "), std::string::npos);
    EXPECT_NE(log.find("UDP port 53550 free after "), std::string::npos);

    UniqueFd for_good = hold_port();
    int64_t start = now_ms();
    status_from(0);
    EXPECT_LT(now_ms() - start, 10000);  // a hang bound only
    status_from(0);
    log = plugin.log();
    EXPECT_NE(log.find("UDP port 53550 still in use after "), std::string::npos);
    EXPECT_EQ(count_of(log, "UDP port 53550 is held by another program"), 1u);
    EXPECT_EQ(count_of(log, "UDP port 53550 is in use, waiting up to "), 2u);  // not a third

    for_good.reset();
    status_from(kPort);
    EXPECT_NE(plugin.log().find("UDP port 53550 is free again\n"), std::string::npos);
}

TEST_F(StatusPort, ProbeHandsTheMatcherAZeroFilledRecordSizedBuffer) {
    UdpPeer peer(bound_socket(scanner, SOCK_DGRAM, "0.0.0.0", kPort),
                 answer_with(scanner_answer("LX 100D")));
    static std::array<uint8_t, 80> seen;
    auto remember = [](void* reply) {
        std::memcpy(seen.data(), reply, seen.size());
        return 1;
    };
    EXPECT_EQ(plugin.TryConnetToip(static_cast<uint32_t>(asked), remember), 1);
    EXPECT_EQ(0, std::memcmp(seen.data(), "NETA\x20", 5));
    EXPECT_TRUE(std::all_of(seen.begin() + 8, seen.end(), [](uint8_t b) { return b == 0; }));
    usleep(100000);
    auto probes = peer.received();
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].bytes, (std::vector<uint8_t>{'N', 'E', 'T', 'A', 0x10, 0, 0, 0}));
}

}  // namespace
}  // namespace velmo::bed
