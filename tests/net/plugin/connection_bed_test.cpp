// The TCP connection against scanner hosts in namespaces of their own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/net/plugin/net_host.h"
#include "tests/net/plugin/net_peers.h"

namespace velmo::bed {
namespace {

constexpr int kPort = 53550;

class Connection : public ::testing::Test {
  protected:
    void SetUp() override { scanner.link_to_backend("sa", "10.1.1.1/24", "10.1.1.2/24"); }

    // Opens the device and accepts its connection on the scanner's side.
    UniqueFd open_and_accept() {
        EXPECT_EQ(plugin.Open_device(device, 1), 0);
        return accept_one(listener.get());
    }

    NetPlugin plugin;
    Host scanner;
    UniqueFd listener;
    const int32_t device = static_cast<int32_t>(ip("10.1.1.2"));
};

TEST_F(Connection, OpenAndCloseTwice) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    UniqueFd peer = open_and_accept();
    ASSERT_TRUE(peer.valid());
    EXPECT_EQ(plugin.Open_device(device, 1), 1);
    plugin.set_timeout(3, 1000);  // the drain waits this long on a silent scanner
    EXPECT_EQ(plugin.Close_device(device, 1), 0);
    EXPECT_EQ(plugin.Close_device(device, 1), 1);
    std::string log = plugin.log();
    EXPECT_NE(log.find("Reopen device\n"), std::string::npos);
    EXPECT_NE(log.find("Close success\n"), std::string::npos);
    EXPECT_NE(log.find("Device not open\n"), std::string::npos);
    // Not open any more: transfers fail without touching the network.
    unsigned char byte = 0;
    EXPECT_EQ(plugin.Read(device, &byte, 1), -1);
    EXPECT_EQ(plugin.Write(device, &byte, 1), -1);
}

// The descriptors of this process connected to the given peer: the
// plug-in's connection, seen from the backend's side.
std::vector<int> sockets_connected_to(uint32_t address, int port) {
    std::vector<int> found;
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == address &&
            ntohs(peer.sin_port) == port)
            found.push_back(fd);
    }
    return found;
}

// A command written in two pieces must not wait for the scanner's delayed
// ACK before its second piece goes out.
TEST_F(Connection, CommandConnectionSendsWithoutNagleDelay) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    UniqueFd peer = open_and_accept();
    ASSERT_TRUE(peer.valid());
    std::vector<int> ours = sockets_connected_to(ip("10.1.1.2"), kPort);
    ASSERT_EQ(ours.size(), 1u);
    int nodelay = 0;
    socklen_t length = sizeof nodelay;
    ASSERT_EQ(::getsockopt(ours[0], IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
    EXPECT_NE(nodelay, 0);
    // The bytes themselves are unchanged.
    unsigned char packet[8] = {1, 0, 0, 0, 9, 8, 7, 6};
    EXPECT_EQ(plugin.Write(device, packet, 8), 8);
    unsigned char got[8] = {};
    ASSERT_EQ(::recv(peer.get(), got, 8, MSG_WAITALL), 8);
    EXPECT_EQ(0, std::memcmp(got, packet, 8));
    plugin.set_timeout(3, 1000);
    EXPECT_EQ(plugin.Close_device(device, 1), 0);
}

TEST_F(Connection, OpenFailsForAMissingHostAndAtOnceWhenRefused) {
    int64_t start = now_ms();
    EXPECT_EQ(plugin.Open_device(static_cast<int32_t>(ip("10.1.1.77")), 1), -1);
    EXPECT_LT(now_ms() - start, 8000);

    start = now_ms();
    EXPECT_EQ(plugin.Open_device(device, 1), -1);  // nothing listens
    EXPECT_LT(now_ms() - start, 2000);
    EXPECT_NE(plugin.log().find("Error connecting to socket\n"), std::string::npos);
}

TEST_F(Connection, ReadDeliversExactlyTheLengthOrFails) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    UniqueFd peer = open_and_accept();
    ASSERT_TRUE(peer.valid());
    std::vector<unsigned char> sent(100);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(i * 7);

    // In two pieces: one Read still gives all 100 bytes.
    std::thread pieces([&] {
        ::send(peer.get(), sent.data(), 40, 0);
        usleep(100000);
        ::send(peer.get(), sent.data() + 40, 60, 0);
    });
    std::vector<unsigned char> got(100);
    EXPECT_EQ(plugin.Read(device, got.data(), 100), 100);
    pieces.join();
    EXPECT_EQ(got, sent);

    // 60 of 100 bytes and then silence: -1 once the 500 ms budget is used up.
    plugin.set_timeout(1, 500);
    ::send(peer.get(), sent.data(), 60, 0);
    int64_t start = now_ms();
    EXPECT_EQ(plugin.Read(device, got.data(), 100), -1);
    EXPECT_LT(now_ms() - start, 4000);
    EXPECT_NE(plugin.log().find("Read timeout or error happend. total_len==60\n"),
              std::string::npos);

    // The scanner closes in the middle of a read: -1 at once.
    plugin.set_timeout(1, 5000);
    ::send(peer.get(), sent.data(), 30, 0);
    peer.reset();
    start = now_ms();
    EXPECT_EQ(plugin.Read(device, got.data(), 100), -1);
    EXPECT_LT(now_ms() - start, 2000);
    EXPECT_EQ(plugin.Close_device(device, 1), 0);
}

TEST_F(Connection, FirstReadSelectorLengthensOnlyTheNextRead) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    UniqueFd peer = open_and_accept();
    ASSERT_TRUE(peer.valid());
    plugin.set_timeout(1, 1000);
    plugin.set_timeout(0, 4000);
    auto late_byte = [&] {
        return std::thread([&] {
            usleep(2000000);
            ::send(peer.get(), "x", 1, MSG_NOSIGNAL);
        });
    };
    unsigned char byte = 0;
    std::thread first = late_byte();
    EXPECT_EQ(plugin.Read(device, &byte, 1), 1);  // 4 s budget
    first.join();
    EXPECT_EQ(plugin.get_timeout(0), 1000u);
    std::thread second = late_byte();
    EXPECT_EQ(plugin.Read(device, &byte, 1), -1);  // back to 1 s
    second.join();
}

TEST_F(Connection, WriteFailsWhenTheSendBufferIsFull) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    UniqueFd peer = open_and_accept();  // never reads
    ASSERT_TRUE(peer.valid());
    plugin.set_timeout(2, 500);
    std::vector<unsigned char> lots(64 << 20);
    int64_t start = now_ms();
    EXPECT_EQ(plugin.Write(device, lots.data(), static_cast<int>(lots.size())), -1);
    EXPECT_LT(now_ms() - start, 5000);
    EXPECT_NE(plugin.log().find("Write timeout or error happend.\n"), std::string::npos);
    plugin.set_timeout(3, 1000);
    EXPECT_EQ(plugin.Close_device(device, 1), 0);
}

TEST_F(Connection, WriteWhileAnotherThreadWaitsInRead) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    UniqueFd peer = open_and_accept();
    ASSERT_TRUE(peer.valid());
    unsigned char reply[8] = {};
    int read_result = 0;
    std::thread reader([&] { read_result = plugin.Read(device, reply, 8); });
    usleep(100000);  // the reader is waiting now
    unsigned char command[8] = {0x12, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(plugin.Write(device, command, 8), 8);

    unsigned char seen[8] = {};
    pollfd entry{peer.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 3000), 1);
    ASSERT_EQ(::recv(peer.get(), seen, 8, MSG_WAITALL), 8);
    EXPECT_EQ(0, std::memcmp(seen, command, 8));
    ::send(peer.get(), "ANSWER!!", 8, 0);
    reader.join();
    EXPECT_EQ(read_result, 8);
    EXPECT_EQ(0, std::memcmp(reply, "ANSWER!!", 8));
}

// The number in a log line that ends with the given text.
long long logged_count(const std::string& log, const std::string& ending) {
    std::size_t end = log.find(ending);
    if (end == std::string::npos) return -1;
    std::size_t start = log.find_last_not_of("0123456789", end - 1) + 1;
    return std::stoll(log.substr(start, end - start));
}

// A scanner (or anything at its address) that keeps sending cannot hold the
// close longer than the drain time-out; what it sent is counted.
TEST_F(Connection, DrainOfAPeerThatKeepsSendingIsBoundedByTheDrainTimeOut) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    struct Case {
        const char* what;
        std::size_t bytes;
        int pause_ms;
    } cases[] = {{"100 bytes every 400 ms", 100, 400}, {"4 KiB every millisecond", 4096, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t earlier = plugin.log().size();
        UniqueFd peer = open_and_accept();
        ASSERT_TRUE(peer.valid());
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            std::vector<char> chunk(c.bytes, 'x');
            for (int64_t end = now_ms() + 15000; !stop && now_ms() < end;) {
                if (::send(peer.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
                usleep(static_cast<useconds_t>(c.pause_ms) * 1000);
            }
        });
        usleep(100000);  // data is under way
        plugin.set_timeout(3, 1000);
        int64_t start = now_ms();
        EXPECT_EQ(plugin.Close_device(device, 1), 0);
        EXPECT_LT(now_ms() - start, 3000);
        stop = true;
        sender.join();
        std::string log = plugin.log().substr(earlier);
        long long thrown = logged_count(log, " bytes thrown away\n");
        EXPECT_GE(thrown, static_cast<long long>(c.bytes));
        EXPECT_EQ(logged_count(log, " bytes data unreaded\n"), thrown);
        EXPECT_NE(log.find("Drain time-out of 1000 ms used up, "), std::string::npos);
    }
}

// The close after a whole page: a silent scanner is closed once the window
// passed in silence; anything within it (bytes, a hang-up) brings back the
// whole drain, which counts what came; a window as long as the drain, or
// none, is the whole drain; a device not open is left alone.
TEST_F(Connection, CloseAfterSilenceEndsEarlyOnlyOnASilentConnection) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    plugin.set_timeout(3, 1000);
    struct Case {
        const char* what;
        uint64_t silence_ms;
        int send_after_ms;  // -1: nothing; the peer sends 300 bytes then
        bool hang_up;
        int result;
        long long drained;
    } cases[] = {
        {"silent scanner", 50, -1, false, 0, 0},
        {"bytes already there", 50, 0, false, 2, 300},
        {"bytes within the window", 200, 60, false, 2, 300},
        {"hang-up within the window", 200, -1, true, 2, 0},
        {"window as long as the drain", 1000, -1, false, 2, 0},
        {"no window", 0, -1, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t earlier = plugin.log().size();
        UniqueFd peer = open_and_accept();
        ASSERT_TRUE(peer.valid());
        std::thread sender([&] {
            if (c.send_after_ms > 0) usleep(static_cast<useconds_t>(c.send_after_ms) * 1000);
            if (c.send_after_ms >= 0) {
                std::vector<char> bytes(300, 'x');
                ::send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
            if (c.hang_up) ::shutdown(peer.get(), SHUT_WR);
        });
        if (c.send_after_ms == 0) sender.join();
        EXPECT_EQ(plugin.Close_device_after_silence(device, c.silence_ms), c.result);
        if (sender.joinable()) sender.join();
        std::string log = plugin.log().substr(earlier);
        EXPECT_EQ(logged_count(log, " bytes data unreaded\n"), c.drained);
        EXPECT_EQ(log.find("Silent for ") != std::string::npos, c.result == 0);
        EXPECT_NE(log.find("Close success\n"), std::string::npos);
    }
    EXPECT_EQ(plugin.Close_device_after_silence(device, 50), 1);
}

TEST_F(Connection, ThousandOpensAndClosesLeaveNoDescriptor) {
    listener = bound_socket(scanner, SOCK_STREAM, "0.0.0.0", kPort);
    std::atomic<bool> stop{false};
    std::thread acceptor([&] {
        while (!stop) {
            pollfd entry{listener.get(), POLLIN, 0};
            if (::poll(&entry, 1, 20) == 1) UniqueFd(::accept(listener.get(), nullptr, nullptr));
        }
    });
    const int before = open_descriptor_count();
    int failures = 0;
    for (int i = 0; i < 1000; ++i) {
        if (plugin.Open_device(device, 1) != 0) ++failures;
        if (plugin.Close_device(device, 1) != 0) ++failures;
    }
    stop = true;
    acceptor.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(open_descriptor_count(), before);
}

}  // namespace
}  // namespace velmo::bed
