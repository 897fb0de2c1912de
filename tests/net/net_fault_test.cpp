// Every scripted fault of the daemon, seen from the backend host: one
// scanner per fault set, a fresh bed per test case.
#include <gtest/gtest.h>

#include "tests/net/net_client.h"
#include "tests/vscan/vscan_test_util.h"
#include "transport/common/scanner_info.h"

namespace velmo::vscan::test {
namespace {

// The scanners of this binary's bed, in bed order.
enum Scanner : std::size_t {
    // The values index both the scanner list and the wire logs, so their order must be the bed's.
    // kCount stays last, since SetUp compares it with the list's size.
    kUdpBusy,
    kUdpSilent,
    kJobAndStatus,
    kStallDrop,
    kJam,
    kShortRate,
    kScript,
    kCount
};

// The helpers turn a missing or short reply into nullopt or a default value, so a test fails at
// its comparison and no short buffer is decoded.
class NetFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scanners.size(), kCount) << "run inside tests/net/netbed.sh";
    }

    std::optional<ScannerInfo> status(Scanner s, int64_t tick) {
        UniqueFd fd = udp_socket("0.0.0.0", kScannerPort);
        auto request = encode_neta_request(tick);
        send_to(fd, Bytes(request.begin(), request.end()), ipv4(scanners[s], kScannerPort));
        // The silent scanner is expected to let the time run out, so it gets the shorter wait.
        auto d = receive(fd, s == kUdpSilent ? 500 : 2000);
        if (!d) return std::nullopt;
        return decode_scanner_info(d->bytes.data());
    }
    JobId job(TcpLink& link) {
        link.send(code_only(CommandCode::Get_Scanner_Parameter));
        Bytes r = link.receive(kJobReplySize, 3000);
        return r.size() == kJobReplySize ? decode_job_reply(r.data()) : JobId{};
    }
    StatusReply device_status(TcpLink& link) {
        link.send(packet(CommandCode::Get_Scanner_Status));
        Bytes r = link.receive(kStatusReplySize, 3000);
        return r.size() == kStatusReplySize ? decode_status_reply(r.data()) : StatusReply{};
    }
    // Only sends: the page's bytes are the answer, and the caller reads them from the same link.
    void start(TcpLink& link, const JobId& j, const ScanParams& p) {
        link.send(params_command(j, p));
        link.send(packet(CommandCode::Scanner_Start_Scan, j));
    }

    std::vector<std::string> scanners = bed_list("VELMO_BED_SCANNERS");
};

// The busy flag depends on how many requests came before (1, 1, then 0), so an extra status() call
// here would shift the sequence. The error bits stay the same throughout.
TEST_F(NetFaults, UdpBusyAndErrorBits) {
    std::vector<int> busy;
    for (int i = 0; i < 3; ++i) {
        auto info = status(kUdpBusy, i);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->error_bits, 0x04);
        busy.push_back(info->busy);
    }
    EXPECT_EQ(busy, (std::vector<int>{1, 1, 0}));
}

// The log entry shows that the request arrived, so the silence is not just a lost datagram.
TEST_F(NetFaults, NoUdpAnswerButTheRequestIsLogged) {
    EXPECT_FALSE(status(kUdpSilent, 9));
    EXPECT_TRUE(log_contains(bed_wire_log(kUdpSilent), R"("answered":false,"reason":"silent")"));
}

TEST_F(NetFaults, LockedWarmingUpAndJobBusy) {
    TcpLink link(scanners[kJobAndStatus], kScannerPort);
    // Both fields are checked on this one reply, because the next reply already has another
    // Behavior. The job requests below depend on order too: the first is refused as busy, the
    // second gets an id.
    StatusReply first = device_status(link);
    EXPECT_EQ(first.LockSwitch, 0);
    EXPECT_EQ(first.Behavior, 2);
    EXPECT_EQ(device_status(link).Behavior, 0);
    EXPECT_EQ(job(link), kBusyJobId);
    EXPECT_EQ(job(link), (JobId{1, 0, 0, 0}));
}

TEST_F(NetFaults, StallThenDropAfterExactlyKLines) {
    TcpLink link(scanners[kStallDrop], kScannerPort);
    JobId j = job(link);
    ScanParams p = small_area(2, 50, 8);
    start(link, j, p);
    // A line is 50 pixels of 3 bytes, 150 in all. The read below asks for five lines though three
    // are due, so a fourth line would show up as a mismatch.
    Bytes expected = expected_page(0, p);
    // Line 0, then a one-second stall, then lines 1 and 2, then the link drops.
    EXPECT_EQ(link.receive(5 * 150, 8000), Bytes(expected.begin(), expected.begin() + 3 * 150));
    EXPECT_TRUE(link.closed_by_peer(3000));
    // The logged line is the number of lines sent before the event: the stall comes after one, the
    // drop after three.
    const std::string log = bed_wire_log(kStallDrop);
    EXPECT_TRUE(log_contains(log, R"("event":"stall","page":0,"line":1)"));
    EXPECT_TRUE(log_contains(log, R"("event":"drop","page":0,"line":3)"));
    // The job outlives the dropped link.
    TcpLink again(scanners[kStallDrop], kScannerPort);
    // The old job id is used without asking for a new one, and page 1 is expected: the broken page
    // counts as used.
    start(again, j, p);
    EXPECT_EQ(again.receive(expected.size(), 5000), expected_page(1, p));
}

TEST_F(NetFaults, JamAtTheSecondPage) {
    TcpLink link(scanners[kJam], kScannerPort);
    JobId j = job(link);
    ScanParams p = small_area(1, 20, 3, 2);
    start(link, j, p);
    // One byte per pixel here: 20 pixels by 3 lines make 60 bytes.
    EXPECT_EQ(link.receive(60, 3000), expected_page(0, p));
    link.send(packet(CommandCode::Set_Scanning_finish, j));
    start(link, j, p);
    // A jammed start sends no page bytes, so the next bytes on this link are the status reply.
    EXPECT_TRUE(link.receive(1, 500).empty());
    EXPECT_EQ(device_status(link).ADFStatus, 1);
    auto info = status(kJam, 1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->error_bits, kErrorJam);
    EXPECT_TRUE(log_contains(bed_wire_log(kJam), R"("event":"no_page","reason":"paper jam")"));
}

TEST_F(NetFaults, ShortLineUnderARateLimit) {
    TcpLink link(scanners[kShortRate], kScannerPort);
    ScanParams p = small_area(2, 400, 30);  // 36000 bytes
    start(link, job(link), p);
    Bytes expected = expected_page(0, p);
    expected.erase(expected.begin() + 1800,
                   expected.begin() + 2400);  // line 1 lost its second half
    EXPECT_EQ(link.receive(expected.size(), 8000), expected);
    // Nothing may follow, or the missing 600 bytes would merely have come late.
    EXPECT_TRUE(link.receive(1, 300).empty());
}

TEST_F(NetFaults, FaultScriptFile) {
    auto first = status(kScript, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->busy, 1);
    EXPECT_EQ(first->error_bits, kErrorCoverOpen);
    TcpLink link(scanners[kScript], kScannerPort);
    // The scripted fault shows on both channels, as error bits over UDP and as ADFStatus over TCP.
    EXPECT_EQ(device_status(link).ADFStatus, 2);
}

}  // namespace
}  // namespace velmo::vscan::test
