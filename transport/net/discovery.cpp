// Discovery: one broadcast request per usable IPv4 interface, then the
// answers heard on that interface's socket.
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>

#include "log/debug_log.h"
#include "transport/common/model_table.h"
#include "transport/common/scanner_info.h"
#include "transport/common/tick_count.h"
#include "transport/common/transport_api.h"
#include "transport/common/unique_fd.h"
#include "transport/net/log_source.h"
#include "transport/net/net_settings.h"
#include "transport/net/reply_judging.h"
#include "transport/net/socket_address.h"
#include "transport/net/socket_wait.h"

using velmo::UniqueFd;

namespace velmo::net {

namespace {

// Each interface is heard this long after the request and after every
// datagram that arrives on it.
constexpr uint64_t kAnswerWaitMs = 900;
// And never longer than this in all, so that a host that keeps sending
// datagrams (answers or junk) cannot hold the device list for ever.
constexpr uint64_t kInterfaceBudgetMs = 3000;

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfaddrsList = std::unique_ptr<ifaddrs, IfaddrsDeleter>;

// The interface's IPv4 address and netmask; false for "lo", IPv6 and
// entries (link layer and others) that carry no IPv4 address.
bool usable_subnet(const ifaddrs& entry, Subnet* subnet) {
    if (entry.ifa_name != nullptr && std::strcmp(entry.ifa_name, "lo") == 0) return false;
    if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_INET) return false;
    if (entry.ifa_netmask == nullptr || entry.ifa_netmask->sa_family != AF_INET) return false;
    subnet->address = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr)->sin_addr.s_addr;
    subnet->netmask = reinterpret_cast<const sockaddr_in*>(entry.ifa_netmask)->sin_addr.s_addr;
    return true;
}

UniqueFd open_broadcast_socket(const Subnet& subnet) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        DBG_INFO("IPv4 socket create failed!\n");
        return fd;
    }
    int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        DBG_INFO("IPv4 setsockopt failed");
        return {};
    }
    sockaddr_in local = ipv4_address(subnet.address, g_port.load());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        DBG_INFO("Find IPv4 bind failed,error==%s\n", std::strerror(errno));
        return {};
    }
    return fd;
}

void log_budget_used_up(const Subnet& subnet) {
    char address[INET_ADDRSTRLEN] = "?";
    in_addr raw{subnet.address};
    inet_ntop(AF_INET, &raw, address, sizeof address);
    DBG_INFO("Find Network scanner: stop listening on %s after %d ms\n", address,
             static_cast<int>(kInterfaceBudgetMs));
}

// Names the scanner and records it at position count.
void record_scanner(const Datagram& datagram, uint32_t sender, const ModelMatch& model,
                    int32_t* ids, char** names, int count) {
    if (model && names[count] != nullptr) {
        std::strcpy(names[count], model.name);
        DBG_INFO("pModel_list[%d],%s,ModelName=%s\n", count, model_group_name(model.group),
                 model.name);
    }
    ids[count] = static_cast<int32_t>(sender);
    DBG_INFO("222find return str==%s,ip==%ld,cnt==%d,timenow=%ld\n", datagram.c_str(),
             static_cast<long>(sender), count + 1, static_cast<long>(std::time(nullptr)));
}

// Broadcasts on one interface and collects its answers into ids/names from
// position count on; returns the new count.
int probe_interface(const Subnet& subnet, int32_t* ids, char** names, Matcher matcher, int count,
                    int max) {
    UniqueFd fd = open_broadcast_socket(subnet);
    if (!fd.valid()) return count;
    NetaRequestBytes request = encode_neta_request(tick_count_ms());
    sockaddr_in everyone = ipv4_address(INADDR_BROADCAST, g_port.load());
    if (::sendto(fd.get(), request.data(), request.size(), 0,
                 reinterpret_cast<sockaddr*>(&everyone), sizeof everyone) < 0) {
        DBG_INFO("IPv4 sendto failed");
        return count;
    }
    Deadline heard(kInterfaceBudgetMs);
    while (count < max) {
        uint64_t left = static_cast<uint64_t>(heard.remaining_ms());
        bool cut_by_budget = left < kAnswerWaitMs;
        WaitResult ready = left == 0
                               ? WaitResult::TimedOut
                               : wait_readable(fd.get(), Deadline(std::min(left, kAnswerWaitMs)));
        switch (ready) {
            case WaitResult::Ready:
                break;
            case WaitResult::TimedOut:
                if (cut_by_budget) {
                    log_budget_used_up(subnet);
                } else {
                    DBG_INFO("Find Network scanner timeout!\n");
                }
                return count;
            default:
                DBG_INFO("Find Network scanner resend!\n");
                return count;
        }
        Datagram datagram;
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        ssize_t received = ::recvfrom(fd.get(), datagram.bytes.data(), kMaxDatagram, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &from_length);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            DBG_INFO("recv failed!!!,error==%s\n", std::strerror(errno));
            return count;
        }
        datagram.length = static_cast<std::size_t>(received);
        uint32_t sender = from.sin_addr.s_addr;
        DiscoveryJudgement judgement =
            judge_discovery_reply(datagram, sender, subnet, matcher,
                                  std::span<const int32_t>(ids, static_cast<std::size_t>(count)));
        if (judgement.verdict != DiscoveryVerdict::Accepted) continue;
        record_scanner(datagram, sender, judgement.model, ids, names, count);
        ++count;
    }
    return count;
}

}  // namespace

}  // namespace velmo::net

extern "C" int Find_available_devices(int32_t* ids, char** names, Matcher matcher,
                                      int max) noexcept {
    using namespace velmo::net;
    DBG_INFO("run into find network ip_list=%x \n", velmo::log::low_bits(ids));
    if (ids == nullptr || names == nullptr) return 0;
    int count = 0;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        DBG_INFO("getifaddrs error\n");
        return 0;
    }
    IfaddrsList list(raw);
    for (const ifaddrs* entry = list.get(); entry != nullptr && count < max;
         entry = entry->ifa_next) {
        Subnet subnet;
        if (!usable_subnet(*entry, &subnet)) continue;
        count = probe_interface(subnet, ids, names, matcher, count, max);
    }
    return count;
}
