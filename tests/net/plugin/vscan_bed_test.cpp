// The network plug-in against the virtual scanner in the network bed: three
// scanners on the first subnet (one of them silent), one on the second, one
// behind a router.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "backend/device/net_reply_match.h"
#include "tests/net/net_client.h"
#include "tests/net/plugin/net_peers.h"
#include "wire/wire_format.h"

namespace velmo::bed {
namespace {

using velmo::vscan::test::bed_list;

// Status requests each scanner's wire log holds, in bed order.
std::vector<std::size_t> udp_requests_seen() {
    std::vector<std::size_t> counts;
    for (const std::string& path : bed_list("VELMO_BED_WIRE_LOGS")) {
        std::ifstream in(path);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(R"("kind":"udp")") != std::string::npos;
        counts.push_back(n);
    }
    return counts;
}

// Whether the interface holding address a comes before the one holding b
// in the host's interface list, the order discovery lists scanners in.
bool comes_first(const std::string& a, const std::string& b) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    int position = 0, pa = -1, pb = -1;
    for (ifaddrs* e = list; e != nullptr; e = e->ifa_next, ++position) {
        if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET) continue;
        uint32_t address = reinterpret_cast<sockaddr_in*>(e->ifa_addr)->sin_addr.s_addr;
        if (address == ip(a) && pa < 0) pa = position;
        if (address == ip(b) && pb < 0) pb = position;
    }
    ::freeifaddrs(list);
    return pa >= 0 && pb >= 0 && pa < pb;
}

std::size_t total(const std::vector<std::size_t>& counts) {
    std::size_t sum = 0;
    for (std::size_t c : counts) sum += c;
    return sum;
}

class VirtualScanner : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(subnet1.size(), 3u) << "run inside the network bed";
        ASSERT_EQ(subnet2.size(), 1u);
        ASSERT_EQ(routed.size(), 1u);
    }
    int discover(int max, std::array<int32_t, 10>& ids,
                 std::array<std::array<char, 64>, 10>& names) {
        std::array<char*, 10> pointers{};
        for (std::size_t i = 0; i < names.size(); ++i) pointers[i] = names[i].data();
        return plugin.Find_available_devices(ids.data(), pointers.data(), velmo::NetReplyMatch,
                                             max);
    }
    NetPlugin plugin;
    std::vector<std::string> subnet1 = bed_list("VELMO_BED_SCANNERS");
    std::vector<std::string> subnet2 = bed_list("VELMO_BED_SCANNERS2");
    std::vector<std::string> routed = bed_list("VELMO_BED_ROUTED");
    std::string host =
        std::getenv("VELMO_BED_HOST_ADDR") != nullptr ? std::getenv("VELMO_BED_HOST_ADDR") : "";
};

TEST_F(VirtualScanner, DiscoveryFindsEachAnsweringScannerOnceUnderItsModelName) {
    std::array<int32_t, 10> ids{};
    std::array<std::array<char, 64>, 10> names{};
    ASSERT_EQ(discover(10, ids, names), 3);
    std::map<int32_t, std::string> found;
    for (int i = 0; i < 3; ++i)
        found[ids[static_cast<std::size_t>(i)]] = names[static_cast<std::size_t>(i)].data();
    std::map<int32_t, std::string> expected = {
        {static_cast<int32_t>(ip(subnet1[0])), "LX 170G"},
        {static_cast<int32_t>(ip(subnet1[1])), "LX 100D"},
        {static_cast<int32_t>(ip(subnet2[0])), "LX 100A"},
    };
    EXPECT_EQ(found, expected);
    // Every scanner on the backend's subnets heard one request, the routed one none.
    EXPECT_EQ(udp_requests_seen(), (std::vector<std::size_t>{1, 1, 1, 1, 0}));
}

TEST_F(VirtualScanner, DiscoveryWithMaxZeroSendsNothingAndStopsAtMax) {
    std::array<int32_t, 10> ids{};
    std::array<std::array<char, 64>, 10> names{};
    EXPECT_EQ(discover(0, ids, names), 0);
    usleep(200000);
    EXPECT_EQ(total(udp_requests_seen()), 0u);

    // Every interface is asked at once, but the list stops at max with a
    // scanner of the interface that comes first.
    EXPECT_EQ(discover(1, ids, names), 1);
    EXPECT_EQ(ids[1], 0);
    std::vector<int32_t> first_interface = {static_cast<int32_t>(ip(subnet2[0]))};
    if (comes_first(host, std::getenv("VELMO_BED_HOST_ADDR2")))
        first_interface = {static_cast<int32_t>(ip(subnet1[0])),
                           static_cast<int32_t>(ip(subnet1[1]))};
    EXPECT_EQ(std::count(first_interface.begin(), first_interface.end(), ids[0]), 1);
}

TEST_F(VirtualScanner, StatusPortCanonicalisesTheModelNameAndWaitsOutSilence) {
    std::array<unsigned char, 80> record{};
    EXPECT_EQ(plugin.GetStatusFromSpecialPort(static_cast<int32_t>(ip(subnet1[0])), record.data()),
              0);
    EXPECT_EQ(record[4], 0x20);
    EXPECT_STREQ(reinterpret_cast<char*>(record.data() + 16), "LX 170G");
    EXPECT_EQ(record[15], 7);

    // Behind the router: not found by the broadcast, but asked directly.
    record.fill(0);
    EXPECT_EQ(plugin.GetStatusFromSpecialPort(static_cast<int32_t>(ip(routed[0])), record.data()),
              0);
    EXPECT_EQ(record[4], 0x20);

    record.fill(0x5A);
    auto before = record;
    int64_t start = now_ms();
    EXPECT_EQ(plugin.GetStatusFromSpecialPort(static_cast<int32_t>(ip(subnet1[2])), record.data()),
              0);
    EXPECT_LT(now_ms() - start, 10000);
    EXPECT_EQ(record, before);
}

TEST_F(VirtualScanner, ConnectionCarriesCommandsAndReplies) {
    const int32_t device = static_cast<int32_t>(ip(subnet1[1]));
    ASSERT_EQ(plugin.Open_device(device, 1), 0);
    EXPECT_EQ(plugin.Open_device(device, 1), 1);

    // A status command from this thread while another one waits for the reply.
    std::array<unsigned char, kStatusReplySize> reply{};
    int read_result = 0;
    std::thread reader(
        [&] { read_result = plugin.Read(device, reply.data(), static_cast<int>(reply.size())); });
    usleep(100000);
    auto command = encode_command_packet(CommandCode::Get_Scanner_Status, {});
    EXPECT_EQ(plugin.Write(device, command.data(), static_cast<int>(command.size())), 8);
    reader.join();
    EXPECT_EQ(read_result, 12);

    plugin.set_timeout(3, 1000);
    EXPECT_EQ(plugin.Close_device(device, 1), 0);
    EXPECT_EQ(plugin.Close_device(device, 1), 1);
}

TEST_F(VirtualScanner, OpenFailsForAnAddressWithoutHostAndAtOnceWhenRefused) {
    std::string nobody = subnet1[0].substr(0, subnet1[0].rfind('.')) + ".200";
    int64_t start = now_ms();
    EXPECT_EQ(plugin.Open_device(static_cast<int32_t>(ip(nobody)), 1), -1);
    EXPECT_LT(now_ms() - start, 8000);

    start = now_ms();
    EXPECT_EQ(plugin.Open_device(static_cast<int32_t>(ip(host)), 1), -1);  // no listener here
    EXPECT_LT(now_ms() - start, 2000);
}

TEST_F(VirtualScanner, ThousandOpensAndClosesLeaveNoDescriptor) {
    const int32_t device = static_cast<int32_t>(ip(subnet1[1]));
    // The scanner keeps a connection open, so each close drains until the
    // drain time-out: a short one keeps 1000 rounds quick.
    plugin.set_timeout(3, 1);
    const int before = open_descriptor_count();
    int failures = 0;
    for (int i = 0; i < 1000; ++i) {
        if (plugin.Open_device(device, 1) != 0) ++failures;
        // A status round trip makes the scanner take the connection before it goes.
        auto command = encode_command_packet(CommandCode::Get_Scanner_Status, {});
        std::array<unsigned char, kStatusReplySize> reply{};
        if (plugin.Write(device, command.data(), 8) != 8) ++failures;
        if (plugin.Read(device, reply.data(), 12) != 12) ++failures;
        if (plugin.Close_device(device, 1) != 0) ++failures;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(open_descriptor_count(), before);
}

}  // namespace
}  // namespace velmo::bed
