// Discovery against scanner hosts in namespaces of their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "backend/device/net_reply_match.h"
#include "tests/net/plugin/net_host.h"
#include "tests/net/plugin/net_peers.h"

namespace velmo::bed {
namespace {

constexpr int kPort = 53550;

struct Found {
    int count = 0;
    std::array<int32_t, 10> ids{};
    std::array<std::array<char, 64>, 10> names{};
};

Found discover(const NetPlugin& plugin, int max) {
    Found f;
    std::array<char*, 10> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = f.names[i].data();
    f.count = plugin.Find_available_devices(f.ids.data(), names.data(), velmo::NetReplyMatch, max);
    return f;
}

std::unique_ptr<UdpPeer> scanner(const Host& host, const std::string& model, int times = 1) {
    return std::make_unique<UdpPeer>(bound_socket(host, SOCK_DGRAM, "0.0.0.0", kPort),
                                     answer_with(scanner_answer(model), times));
}

// A host that sends junk to the backend's discovery port at a steady pace
// (for 20 s at most) until it goes.
class Chatter {
  public:
    Chatter(const Host& host, const std::string& backend_address, useconds_t every_us)
        : fd_(bound_socket(host, SOCK_DGRAM, "0.0.0.0", 4000)) {
        sockaddr_in backend{};
        backend.sin_family = AF_INET;
        backend.sin_port = htons(kPort);
        backend.sin_addr.s_addr = ip(backend_address);
        thread_ = std::thread([this, backend, every_us] {
            for (int64_t end = now_ms() + 20000; !stop_ && now_ms() < end; usleep(every_us))
                send_to(fd_.get(), {'j', 'u', 'n', 'k'}, backend);
        });
    }
    ~Chatter() {
        stop_ = true;
        thread_.join();
    }

  private:
    UniqueFd fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Discovery : public ::testing::Test {
  protected:
    NetPlugin plugin;
};

// Two interfaces with one scanner each; the first one answers twice.
TEST_F(Discovery, FindsTheScannerOfEachInterfaceOnce) {
    Host a, b;
    a.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
    b.link_to_backend("sb", "10.1.2.1/24", "10.1.2.2/24");
    auto peer_a = scanner(a, "LX 170G network", 2);
    auto peer_b = scanner(b, "LX 100D");

    Found f = discover(plugin, 10);
    ASSERT_EQ(f.count, 2);
    std::vector<std::pair<int32_t, std::string>> got = {{f.ids[0], f.names[0].data()},
                                                        {f.ids[1], f.names[1].data()}};
    std::sort(got.begin(), got.end());
    std::vector<std::pair<int32_t, std::string>> want = {
        {static_cast<int32_t>(ip("10.1.1.2")), "LX 170G"},
        {static_cast<int32_t>(ip("10.1.2.2")), "LX 100D"}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    // Each scanner saw one 12-byte request from its interface's address.
    for (auto* peer : {peer_a.get(), peer_b.get()}) {
        auto requests = peer->received();
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_EQ(requests[0].bytes.size(), 12u);
        EXPECT_EQ(0, std::memcmp(requests[0].bytes.data(), "NETA\x10\0\0\0", 8));
        EXPECT_EQ(ntohs(requests[0].from.sin_port), kPort);
    }
    EXPECT_NE(plugin.log().find("pModel_list[0],"), std::string::npos);
}

// One scanner address reached through both interfaces, on both their subnets.
TEST_F(Discovery, CountsAScannerAnsweringOnBothSubnetsOnce) {
    Host s;
    std::string wide = s.link_to_backend("sa", "10.1.0.1/16", "10.1.2.5/32");
    std::string narrow = s.link_to_backend("sb", "10.1.2.1/24", "10.1.2.5/32");
    s.shell("ip route add 10.1.0.0/16 dev " + wide + " && ip route add 10.1.2.0/24 dev " + narrow);
    auto peer = scanner(s, "LX 150W");

    Found f = discover(plugin, 10);
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.ids[0], static_cast<int32_t>(ip("10.1.2.5")));
    EXPECT_STREQ(f.names[0].data(), "LX 150W");
    EXPECT_EQ(peer->received().size(), 2u);  // both interfaces asked
}

// Before the good answer the scanner host sends a datagram the matcher
// rejects and a valid answer from an address off the interface's subnet.
TEST_F(Discovery, IgnoresRejectedAndOffSubnetDatagrams) {
    Host h;
    std::string link = h.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
    h.shell("ip addr add 10.9.9.9/32 dev " + link);
    shell("ip route add 10.9.9.0/24 dev sa");
    auto routed = bound_socket(h, SOCK_DGRAM, "10.9.9.9", 4000);
    const int routed_fd = routed.get();
    UdpPeer peer(bound_socket(h, SOCK_DGRAM, "0.0.0.0", kPort),
                 [routed_fd](int fd, const UdpPeer::Datagram& d) {
                     send_to(fd, {'h', 'e', 'l', 'l', 'o'}, d.from);
                     send_to(routed_fd, scanner_answer("LX 1900K"), d.from);
                     send_to(fd, scanner_answer("LX 100A"), d.from);
                 });

    Found f = discover(plugin, 10);
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.ids[0], static_cast<int32_t>(ip("10.1.1.2")));
    EXPECT_STREQ(f.names[0].data(), "LX 100A");
}

// A host that keeps sending junk to the discovery port (every 400 ms, well
// inside the 900 ms wait even on a loaded machine) would
// keep the 900 ms wait alive for ever: each interface is heard a few
// seconds at most, and the scanner that answered is still found.
TEST_F(Discovery, AHostThatKeepsSendingJunkCannotHoldDiscovery) {
    Host h;
    h.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
    UdpPeer peer(bound_socket(h, SOCK_DGRAM, "0.0.0.0", kPort),
                 answer_with(scanner_answer("LX 100A")));
    int64_t start = now_ms();
    Found f;
    {
        Chatter junk(h, "10.1.1.1", 400000);
        f = discover(plugin, 10);
    }
    int64_t took = now_ms() - start;
    ASSERT_EQ(f.count, 1);
    EXPECT_STREQ(f.names[0].data(), "LX 100A");
    EXPECT_LT(took, 8000);
    EXPECT_NE(plugin.log().find("Find Network scanner: stop listening on 10.1.1.1 after "),
              std::string::npos);
}

TEST_F(Discovery, StopsAtMax) {
    Host a, b;
    a.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
    b.link_to_backend("sb", "10.1.2.1/24", "10.1.2.2/24");
    auto peer_a = scanner(a, "LX 170E");
    auto peer_b = scanner(b, "LX 170E");

    EXPECT_EQ(discover(plugin, 0).count, 0);
    usleep(200000);
    EXPECT_EQ(peer_a->received().size() + peer_b->received().size(), 0u);

    // Both interfaces are asked at once; the list keeps the first one's.
    Found f = discover(plugin, 1);
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.ids[0], static_cast<int32_t>(ip("10.1.1.2")));
    EXPECT_EQ(f.ids[1], 0);
    EXPECT_EQ(f.names[1][0], '\0');
}

// Eight interfaces, heard at once: the list is the one the interfaces give
// one after the other, in interface order, even when a later interface's
// scanner answers first. A scanner reached on two interfaces is listed
// once, under the first.
TEST_F(Discovery, EveryInterfaceHeardAtOnceListsInInterfaceOrder) {
    constexpr int kInterfaces = 8;
    const char* models[kInterfaces] = {"LX 150W", "LX 150V", "LX 1900K", "LX 170E",
                                       "LX 170G", "LX 100D", "LX 100A",  "LX 150W"};
    std::vector<std::unique_ptr<Host>> hosts;
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (int i = 0; i < kInterfaces; ++i) {
        hosts.push_back(std::make_unique<Host>());
        std::string n = std::to_string(i + 1);
        hosts.back()->link_to_backend("s" + n, "10.1." + n + ".1/24", "10.1." + n + ".2/24");
        // The earlier an interface, the later its scanner answers.
        const int delay_us = (kInterfaces - i) * 40000;
        auto answer = scanner_answer(models[i]);
        peers.push_back(
            std::make_unique<UdpPeer>(bound_socket(*hosts.back(), SOCK_DGRAM, "0.0.0.0", kPort),
                                      [answer, delay_us](int fd, const UdpPeer::Datagram& d) {
                                          usleep(static_cast<useconds_t>(delay_us));
                                          send_to(fd, answer, d.from);
                                      }));
    }
    int64_t start = now_ms();
    Found f = discover(plugin, 10);
    int64_t took = now_ms() - start;

    ASSERT_EQ(f.count, kInterfaces);
    for (int i = 0; i < kInterfaces; ++i) {
        std::string n = std::to_string(i + 1);
        EXPECT_EQ(f.ids[static_cast<std::size_t>(i)], static_cast<int32_t>(ip("10.1." + n + ".2")))
            << i;
        EXPECT_STREQ(f.names[static_cast<std::size_t>(i)].data(), models[i]) << i;
    }
    std::string log = plugin.log();
    for (int i = 0; i < kInterfaces; ++i) {
        std::string position = "pModel_list[" + std::to_string(i) + "],";
        EXPECT_NE(log.find(position), std::string::npos) << position;
        EXPECT_NE(log.find(",cnt==" + std::to_string(i + 1) + ","), std::string::npos);
    }
    std::size_t timeouts = 0;
    for (auto at = log.find("Find Network scanner timeout!\n"); at != std::string::npos;
         at = log.find("Find Network scanner timeout!\n", at + 1))
        ++timeouts;
    EXPECT_EQ(timeouts, static_cast<std::size_t>(kInterfaces));  // one per interface
    EXPECT_LT(took, 30000);                                      // a hang bound only
}

// One interface keeps hearing junk while the other's scanner answers once:
// each interface keeps its own rules, side by side. The chattering one is
// cut at its bound, the other ends 900 ms after its answer.
TEST_F(Discovery, EachInterfaceKeepsItsOwnWaitWhileHeardTogether) {
    Host a, b;
    a.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
    b.link_to_backend("sb", "10.1.2.1/24", "10.1.2.2/24");
    auto peer_a = scanner(a, "LX 100A");
    auto peer_b = scanner(b, "LX 100D");
    Found f;
    {
        Chatter junk(a, "10.1.1.1", 300000);
        f = discover(plugin, 10);
    }
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.ids[0], static_cast<int32_t>(ip("10.1.1.2")));
    EXPECT_EQ(f.ids[1], static_cast<int32_t>(ip("10.1.2.2")));
    std::string log = plugin.log();
    EXPECT_NE(log.find("Find Network scanner: stop listening on 10.1.1.1 after "),
              std::string::npos);
    EXPECT_EQ(log.find("stop listening on 10.1.2.1"), std::string::npos);
    EXPECT_NE(log.find("Find Network scanner timeout!\n"), std::string::npos);
}

// Another process's exchange holds the port on one interface for a moment:
// discovery waits for it, says so, and still hears every interface.
TEST_F(Discovery, WaitsForThePortWhileAnotherSocketHoldsIt) {
    Host a, b;
    a.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
    b.link_to_backend("sb", "10.1.2.1/24", "10.1.2.2/24");
    auto peer_a = scanner(a, "LX 150V");
    auto peer_b = scanner(b, "LX 100D");
    UniqueFd holder = backend_socket(SOCK_DGRAM, "10.1.2.1", kPort);
    std::thread release([&] {
        usleep(1000000);
        holder.reset();
    });
    Found f = discover(plugin, 10);
    release.join();
    ASSERT_EQ(f.count, 2);
    EXPECT_STREQ(f.names[0].data(), "LX 150V");
    EXPECT_STREQ(f.names[1].data(), "LX 100D");
    std::string log = plugin.log();
    EXPECT_NE(log.find("UDP port 53550 is in use, waiting up to "), std::string::npos);
    EXPECT_NE(log.find("UDP port 53550 free after "), std::string::npos);
    EXPECT_EQ(log.find("Find IPv4 bind failed"), std::string::npos);
}

// Another program holds the port for good, on every address or on one
// interface's: past one exchange's wait discovery asks from a port of its
// own, says so once, and hears the scanners that answer the sender.
TEST_F(Discovery, APortHeldForGoodIsGivenUpForOneOfItsOwn) {
    for (const char* held_on : {"0.0.0.0", "10.1.2.1"}) {
        SCOPED_TRACE(held_on);
        NetPlugin fresh;
        Host a, b;
        a.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24");
        b.link_to_backend("sb", "10.1.2.1/24", "10.1.2.2/24");
        auto peer_a = scanner(a, "LX 150V");
        auto peer_b = scanner(b, "LX 100D");
        UniqueFd holder = backend_socket(SOCK_DGRAM, held_on, kPort);
        int64_t start = now_ms();
        Found f = discover(fresh, 10);
        EXPECT_LT(now_ms() - start, 15000);  // a hang bound only
        ASSERT_EQ(f.count, 2);
        EXPECT_STREQ(f.names[0].data(), "LX 150V");
        EXPECT_STREQ(f.names[1].data(), "LX 100D");
        auto requests = peer_b->received();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(ntohs(requests[0].from.sin_port), kPort);
        std::string log = fresh.log();
        EXPECT_NE(log.find("UDP port 53550 is held by another program"), std::string::npos);
        EXPECT_EQ(log.find("Find IPv4 bind failed"), std::string::npos);
    }
}

TEST_F(Discovery, OnlyLoopbackYieldsNothingWithoutSending) {
    Host lonely;
    int count = -1;
    int64_t start = now_ms();
    lonely.run([&] { count = discover(plugin, 10).count; });
    EXPECT_EQ(count, 0);
    EXPECT_LT(now_ms() - start, 500);  // no interface was heard
    std::string log = plugin.log();
    EXPECT_EQ(log.find("sendto failed"), std::string::npos);
    EXPECT_EQ(log.find("Find Network scanner timeout!"), std::string::npos);
}

}  // namespace
}  // namespace velmo::bed
