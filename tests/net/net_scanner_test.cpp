// The daemon from the backend host of the network bed: discovery, the status
// port and the command protocol, with a client of the tests' own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>

#include "tests/net/net_client.h"
#include "tests/vscan/vscan_test_util.h"
#include "transport/common/scanner_info.h"

extern char** environ;

namespace velmo::vscan::test {
namespace {

// Copies the encoded request into the type send_to takes, which also lets a test change single
// bytes.
Bytes neta_request(int64_t tick) {
    auto r = encode_neta_request(tick);
    return {r.begin(), r.end()};
}

// The sender as dotted text, the form in which the bed lists its scanners, so the two compare
// directly.
std::string sender(const Datagram& d) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &d.from.sin_addr, ip, sizeof ip);
    return ip;
}

// The bed of this binary: two scanners on the first subnet, one on a second
// subnet and one behind a router.
struct Bed {
    std::vector<std::string> subnet1 = bed_list("VELMO_BED_SCANNERS");
    std::vector<std::string> subnet2 = bed_list("VELMO_BED_SCANNERS2");
    std::vector<std::string> routed = bed_list("VELMO_BED_ROUTED");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // address.
    std::string host = std::getenv("VELMO_BED_HOST_ADDR") ? std::getenv("VELMO_BED_HOST_ADDR") : "";
};

class NetScanner : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests index these lists without further checks, so a wrong bed has to stop them
        // here.
        ASSERT_EQ(bed.subnet1.size(), 2u) << "run inside tests/net/netbed.sh";
        ASSERT_EQ(bed.subnet2.size(), 1u);
        ASSERT_EQ(bed.routed.size(), 1u);
    }
    Bed bed;
};

TEST_F(NetScanner, BroadcastFromTheHostAddressIsAnsweredByEveryScannerOnItsSubnet) {
    UniqueFd fd = udp_socket(bed.host, kScannerPort);
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(send_to(fd, neta_request(0xA1B2C3D4), ipv4("255.255.255.255", kScannerPort)));
    std::map<std::string, ScannerInfo> answers;
    // The limit is one more than the two answers expected, so a scanner on another subnet that
    // answered would be noticed. Normally the loop ends after 1500 ms of silence. Answers are
    // keyed by sender, so a repeated one counts once.
    while (answers.size() < 3) {
        auto d = receive(fd, 1500);
        if (!d) break;
        ASSERT_EQ(d->bytes.size(), kScannerInfoSize);
        EXPECT_EQ(ntohs(d->from.sin_port), kScannerPort);
        answers[sender(*d)] = decode_scanner_info(d->bytes.data());
    }
    ASSERT_EQ(answers.size(), 2u);  // the other subnets do not hear it
    EXPECT_EQ(answers[bed.subnet1[0]].model, "LX 150W");
    EXPECT_EQ(answers[bed.subnet1[0]].source_bits, 0x06);
    EXPECT_EQ(answers[bed.subnet1[1]].model, "LX 100D");
    EXPECT_EQ(answers[bed.subnet1[1]].source_bits, 0x02);
    for (auto& [ip, info] : answers) {
        EXPECT_EQ(info.marker, kReplyMarker);
        EXPECT_EQ(info.tick_echo, 0xA1B2C3D4u);
    }
    // The logged request ends in d4c3b2a1, which is the tick 0xA1B2C3D4 with its lowest byte
    // first.
    EXPECT_TRUE(log_contains(bed_wire_log(0),
                             R"("kind":"udp","peer":")" + bed.host +
                                 R"(:53550","bytes":"4e45544110000000d4c3b2a1","answered":true)"));
}

TEST_F(NetScanner, UnicastStatusRequestFromAnyAddressIsAnsweredAlsoAcrossARouter) {
    // The socket is bound to no particular address, so the system picks the source address by the
    // route to each scanner.
    for (const std::string& scanner : {bed.routed[0], bed.subnet2[0], bed.subnet1[0]}) {
        UniqueFd fd = udp_socket("0.0.0.0", kScannerPort);
        ASSERT_TRUE(fd.valid());
        ASSERT_TRUE(send_to(fd, neta_request(77), ipv4(scanner, kScannerPort)));
        auto d = receive(fd, 1500);
        ASSERT_TRUE(d) << scanner;
        // The answer must come from the address that was asked, also when a router lies between.
        EXPECT_EQ(sender(*d), scanner);
        EXPECT_EQ(decode_scanner_info(d->bytes.data()).tick_echo, 77u);
    }
}

TEST_F(NetScanner, MalformedDatagramsAreLoggedAndIgnored) {
    UniqueFd fd = udp_socket("0.0.0.0", kScannerPort);
    const auto to = ipv4(bed.subnet1[0], kScannerPort);
    // A valid request except for the marker, which is the one replies carry: a scanner must not
    // take another scanner's answer for a request.
    Bytes reply_marker = neta_request(1);
    reply_marker[4] = kReplyMarker;
    for (const Bytes& junk : {Bytes{}, Bytes{'N', 'E', 'T'}, reply_marker, Bytes(600, 0x41)}) {
        send_to(fd, junk, to);
    }
    // One wait covers all four datagrams, as an answer to any of them would arrive on this socket.
    EXPECT_FALSE(receive(fd, 300));
    // A good request shows that the scanner still answers after the junk. Its tick 2 differs from
    // the 1 in the altered request, so a late answer to that one would not pass.
    send_to(fd, neta_request(2), to);
    auto d = receive(fd, 1500);
    ASSERT_TRUE(d);
    EXPECT_EQ(decode_scanner_info(d->bytes.data()).tick_echo, 2u);
    EXPECT_TRUE(log_contains(bed_wire_log(0),
                             R"("bytes":"4e4554","answered":false,"reason":"not a request")"));
}

// One page over TCP as the backend runs it: status, job, parameters, start,
// every byte of the chart, finish; a new connection for the next page and
// one more for closing the job.
TEST_F(NetScanner, CommandProtocolStreamsTheChartAcrossReconnections) {
    const std::string& scanner = bed.subnet1[0];
    // Declared outside the blocks because the id obtained on the first connection is used again on
    // the two later ones.
    JobId job{};
    {
        TcpLink link(scanner, kScannerPort);
        ASSERT_TRUE(link.connected());
        ASSERT_TRUE(link.send(packet(CommandCode::Get_Scanner_Status)));
        Bytes st = link.receive(kStatusReplySize, 3000);
        ASSERT_EQ(st.size(), kStatusReplySize);
        EXPECT_EQ(decode_status_reply(st.data()).LockSwitch, 1);
        ASSERT_TRUE(link.send(code_only(CommandCode::Get_Scanner_Parameter)));
        Bytes jr = link.receive(kJobReplySize, 3000);
        ASSERT_EQ(jr.size(), kJobReplySize);
        job = decode_job_reply(jr.data());
        EXPECT_EQ(job, (JobId{1, 0, 0, 0}));
        ScanParams p = small_area(2, 300, 40);
        ASSERT_TRUE(link.send(params_command(job, p)));
        ASSERT_TRUE(link.send(packet(CommandCode::Scanner_Start_Scan, job)));
        // 300 pixels of 3 bytes by 40 lines, 36000 bytes.
        EXPECT_EQ(link.receive(300 * 3 * 40, 5000), expected_page(0, p));
        ASSERT_TRUE(link.send(packet(CommandCode::Set_Scanning_finish, job)));
        // Silence here means both that the finish command has no reply and that the page had no
        // surplus bytes.
        EXPECT_TRUE(link.receive(1, 200).empty());
    }
    {
        TcpLink link(scanner, kScannerPort);
        // The same job takes new parameters for each page: now one byte per pixel, 64 * 9 = 576
        // bytes. The chart goes on with page 1, so the page count belongs to the job and not to
        // the connection.
        ScanParams p = small_area(1, 64, 9);
        ASSERT_TRUE(link.send(params_command(job, p)));
        ASSERT_TRUE(link.send(packet(CommandCode::Scanner_Start_Scan, job)));
        EXPECT_EQ(link.receive(64 * 9, 5000), expected_page(1, p));
        // This page ends with a cancel instead of a finish; the job must still be there for the
        // close below.
        ASSERT_TRUE(link.send(packet(CommandCode::Set_Cancel_scan, job)));
    }
    {
        TcpLink link(scanner, kScannerPort);
        ASSERT_TRUE(link.send(packet(CommandCode::Set_Close_job, job)));
        ASSERT_TRUE(link.send(
            packet(CommandCode::Get_Scanner_Status)));  // the close is handled before this
        // The close itself is not answered. Waiting for this status reply ensures that the close
        // has been handled before the log is read.
        EXPECT_EQ(link.receive(kStatusReplySize, 3000).size(), kStatusReplySize);
    }
    // The whole command list is compared, so the log must hold no commands from another test, and
    // a command added above must be added here too.
    EXPECT_EQ(logged_commands(bed_wire_log(0)),
              (std::vector<std::string>{
                  "Get_Scanner_Status", "Get_Scanner_Parameter", "Set_Scanner_Parameter",
                  "Scanner_Start_Scan", "Set_Scanning_finish", "Set_Scanner_Parameter",
                  "Scanner_Start_Scan", "Set_Cancel_scan", "Set_Close_job", "Get_Scanner_Status"}));
    // The last four logged bytes, 01000000, are the job id {1, 0, 0, 0} as sent.
    EXPECT_TRUE(
        log_contains(bed_wire_log(0),
                     R"("name":"Set_Close_job","bytes":"0d00000001000000","result":"job closed")"));
}

TEST_F(NetScanner, BadCommandsKeepTheConnection) {
    TcpLink link(bed.subnet1[0], kScannerPort);
    ASSERT_TRUE(link.send(code_only(CommandCode::Get_Scanner_Parameter)));
    JobId job = decode_job_reply(link.receive(kJobReplySize, 3000).data());
    // The code bytes 0xEE 0xEE appear in the log as 61166. All seven bytes are dropped together,
    // so the trailing 1, 2, 3 are not read as the start of another command.
    ASSERT_TRUE(link.send(Bytes{0xEE, 0xEE, 0, 0, 1, 2, 3}));
    // A height of 0 makes the area empty. The parameters are rejected, and the start that follows
    // must therefore send nothing.
    ScanParams bad = small_area(2, 40, 0);
    ASSERT_TRUE(link.send(params_command(job, bad)));
    ASSERT_TRUE(link.send(packet(CommandCode::Scanner_Start_Scan, job)));
    EXPECT_TRUE(link.receive(1, 300).empty());
    ASSERT_TRUE(link.send(packet(CommandCode::Get_Scanner_Status)));
    // A complete status reply shows that the connection is open and still in step after both bad
    // commands.
    EXPECT_EQ(link.receive(kStatusReplySize, 3000).size(), kStatusReplySize);
    const std::string log = bed_wire_log(0);
    EXPECT_TRUE(log_contains(
        log,
        R"("code":61166,"bytes":"eeee0000010203","result":"unknown command; input discarded")"));
    EXPECT_TRUE(log_contains(log, R"("result":"rejected: empty area")"));
}

// SIGTERM ends the daemon at once and cleanly, whatever its lifetime.
TEST_F(NetScanner, StopsOnSigterm) {
    // This test starts a daemon of its own on the loopback address and another port, so stopping
    // it leaves the bed's scanners running.
    std::string daemon = VELMO_BUILD_DIR "/bin/velmo-virtual-scanner";
    std::string ready = ::testing::TempDir() + "vscan_sigterm_ready";
    // A ready file left by an earlier run would end the wait below before the new daemon is up.
    std::remove(ready.c_str());
    const char* argv[] = {daemon.c_str(), "--port", "53551",        "--address",   "127.0.0.1",
                          "--lifetime",   "60",     "--ready-file", ready.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(
        posix_spawn(&pid, daemon.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Waits up to 200 * 25 ms = 5 s for the daemon to report ready, so that the signal does not
    // hit it during start-up.
    for (int i = 0; i < 200 && read_lines(ready).empty(); ++i) usleep(25000);
    ASSERT_FALSE(read_lines(ready).empty());
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A process killed by SIGTERM's default action has not "exited" in this sense, so the check
    // passes only if the daemon handles the signal and returns by itself.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velmo::vscan::test
