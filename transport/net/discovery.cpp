// Discovery: one broadcast request per usable IPv4 interface, all heard at
// once, then the answers merged in interface order as if the interfaces had
// been heard one after the other.
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "log/debug_log.h"
#include "transport/common/model_table.h"
#include "transport/common/peer_text.h"
#include "transport/common/transport_api.h"
#include "transport/net/interface_listener.h"
#include "transport/net/log_source.h"
#include "transport/net/reply_judging.h"

namespace velmo::net {

namespace {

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

std::vector<Subnet> usable_subnets(const ifaddrs* list) {
    std::vector<Subnet> subnets;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        Subnet subnet;
        if (usable_subnet(*entry, &subnet)) subnets.push_back(subnet);
    }
    return subnets;
}

// Each socket holds its interface's address and the port, so interfaces
// that share an address are heard in rounds: each round holds every
// address at most once.
std::vector<HeardList> listen_in_rounds(const std::vector<Subnet>& subnets, Matcher matcher,
                                        int max) {
    std::vector<HeardList> heard(subnets.size());
    std::vector<std::size_t> waiting(subnets.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i] = i;
    while (!waiting.empty()) {
        std::vector<std::size_t> round, later;
        std::vector<Subnet> round_subnets;
        for (std::size_t i : waiting) {
            bool taken =
                std::any_of(round_subnets.begin(), round_subnets.end(),
                            [&](const Subnet& s) { return s.address == subnets[i].address; });
            (taken ? later : round).push_back(i);
            if (!taken) round_subnets.push_back(subnets[i]);
        }
        std::vector<HeardList> lists = listen_on_interfaces(round_subnets, matcher, max);
        for (std::size_t k = 0; k < round.size(); ++k) heard[round[k]] = std::move(lists[k]);
        waiting = std::move(later);
    }
    return heard;
}

// Names the scanner and records it at position count.
void record_scanner(const HeardScanner& h, int32_t* ids, char** names, int count) {
    if (h.model && names[count] != nullptr) {
        std::strcpy(names[count], h.model.name);
        DBG_INFO("pModel_list[%d],%s,ModelName=%s\n", count, model_group_name(h.model.group),
                 h.model.name);
    }
    ids[count] = static_cast<int32_t>(h.sender);
    DBG_INFO("222find return str==%s,ip==%ld,cnt==%d,timenow=%ld\n",
             velmo::traced_peer_text(h.text).c_str(), static_cast<long>(h.sender), count + 1,
             h.heard_at_s);
}

// The answers in interface order, each scanner once (under the first
// interface that heard it), at most max: the list the interfaces give when
// heard one after the other.
int merge_in_interface_order(const std::vector<HeardList>& heard, int32_t* ids, char** names,
                             int max) {
    int count = 0;
    for (const HeardList& list : heard) {
        for (const HeardScanner& h : list) {
            if (count >= max) return count;
            if (std::find(ids, ids + count, static_cast<int32_t>(h.sender)) != ids + count)
                continue;
            record_scanner(h, ids, names, count);
            ++count;
        }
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
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        DBG_INFO("getifaddrs error\n");
        return 0;
    }
    IfaddrsList list(raw);
    if (max <= 0) return 0;
    // Discovery never fails as a whole; without memory for its lists it
    // finds nothing.
    try {
        std::vector<Subnet> subnets = usable_subnets(list.get());
        list.reset();
        return merge_in_interface_order(listen_in_rounds(subnets, matcher, max), ids, names, max);
    } catch (const std::bad_alloc&) {
        DBG_ERR("Find network scanners: out of memory\n");
        return 0;
    }
}
