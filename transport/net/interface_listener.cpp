#include "transport/net/interface_listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <span>

#include "log/debug_log.h"
#include "transport/common/scanner_info.h"
#include "transport/common/tick_count.h"
#include "transport/common/unique_fd.h"
#include "transport/net/log_source.h"
#include "transport/net/net_settings.h"
#include "transport/net/port_socket.h"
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
// Datagrams taken from one socket before the others get their turn: a
// flood on one interface must not starve the rest.
constexpr int kDatagramsPerTurn = 64;

struct Listener {
    Subnet subnet;
    UniqueFd fd;
    Deadline budget{0};
    Deadline answer{0};
    HeardList heard;
    bool done = false;
};

void log_budget_used_up(const Subnet& subnet) {
    char address[INET_ADDRSTRLEN] = "?";
    in_addr raw{subnet.address};
    inet_ntop(AF_INET, &raw, address, sizeof address);
    DBG_INFO("Find Network scanner: stop listening on %s after %d ms\n", address,
             static_cast<int>(kInterfaceBudgetMs));
}

// Sends the request on the interface's socket; false when the interface
// drops out (already logged).
bool send_request(Listener& l) {
    NetaRequestBytes request = encode_neta_request(tick_count_ms());
    sockaddr_in everyone = ipv4_address(INADDR_BROADCAST, g_port.load());
    if (::sendto(l.fd.get(), request.data(), request.size(), 0,
                 reinterpret_cast<sockaddr*>(&everyone), sizeof everyone) < 0) {
        DBG_INFO("IPv4 sendto failed");
        return false;
    }
    l.budget = Deadline(kInterfaceBudgetMs);
    l.answer = Deadline(kAnswerWaitMs);
    return true;
}

void finish(Listener& l) {
    l.fd.reset();
    l.done = true;
}

// Ends a listener whose time is up; true when it was.
bool finish_if_expired(Listener& l) {
    if (l.answer.remaining_ms() > 0 && l.budget.remaining_ms() > 0) return false;
    if (l.answer.remaining_ms() > 0) {
        log_budget_used_up(l.subnet);
    } else {
        DBG_INFO("Find Network scanner timeout!\n");
    }
    finish(l);
    return true;
}

void judge(Listener& l, Datagram& datagram, uint32_t sender, Matcher matcher) {
    std::vector<int32_t> found;
    found.reserve(l.heard.size());
    for (const HeardScanner& h : l.heard) found.push_back(static_cast<int32_t>(h.sender));
    DiscoveryJudgement judgement =
        judge_discovery_reply(datagram, sender, l.subnet, matcher, std::span<const int32_t>(found));
    if (judgement.verdict != DiscoveryVerdict::Accepted) return;
    l.heard.push_back(HeardScanner{sender, judgement.model, datagram.c_str(),
                                   static_cast<long>(std::time(nullptr))});
}

// Takes what the socket holds; every datagram re-arms the answer wait.
void take_datagrams(Listener& l, Matcher matcher, int max) {
    for (int taken = 0; taken < kDatagramsPerTurn; ++taken) {
        Datagram datagram;
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        ssize_t received = ::recvfrom(l.fd.get(), datagram.bytes.data(), kMaxDatagram, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &from_length);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            DBG_INFO("recv failed!!!,error==%s\n", std::strerror(errno));
            finish(l);
            return;
        }
        datagram.length = static_cast<std::size_t>(received);
        l.answer = Deadline(kAnswerWaitMs);
        judge(l, datagram, from.sin_addr.s_addr, matcher);
        if (static_cast<int>(l.heard.size()) >= max) {
            finish(l);
            return;
        }
        if (l.budget.remaining_ms() == 0) return;
    }
}

// The wait of the loop: until the earliest time any listener is up.
int poll_timeout_ms(const std::vector<Listener>& listeners) {
    int64_t earliest = INT_MAX;
    for (const Listener& l : listeners) {
        if (l.done) continue;
        earliest = std::min({earliest, l.answer.remaining_ms(), l.budget.remaining_ms()});
    }
    return static_cast<int>(earliest);
}

void hear_all(std::vector<Listener>& listeners, Matcher matcher, int max) {
    std::vector<pollfd> entries;
    std::vector<Listener*> polled;
    for (;;) {
        entries.clear();
        polled.clear();
        for (Listener& l : listeners) {
            if (l.done || finish_if_expired(l)) continue;
            entries.push_back(pollfd{l.fd.get(), POLLIN, 0});
            polled.push_back(&l);
        }
        if (entries.empty()) return;
        int ready = ::poll(entries.data(), entries.size(), poll_timeout_ms(listeners));
        if (ready < 0) {
            if (errno == EINTR) continue;
            for (Listener* l : polled) {
                DBG_INFO("Find Network scanner resend!\n");
                finish(*l);
            }
            return;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if ((entries[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                take_datagrams(*polled[i], matcher, max);
        }
    }
}

}  // namespace

std::vector<HeardList> listen_on_interfaces(const std::vector<Subnet>& interfaces, Matcher matcher,
                                            int max) {
    std::vector<Listener> listeners(interfaces.size());
    // Every socket is bound before any request goes out, so that no
    // interface's time runs while another waits for the port. One wait
    // serves the whole call, and the interfaces are bound in order, so two
    // processes never each hold a part of the other's set.
    Deadline port_wait(kPortWaitMs);
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        listeners[i].subnet = interfaces[i];
        listeners[i].fd = open_port_socket(PortUse::Discovery, interfaces[i].address, port_wait);
        if (!listeners[i].fd.valid()) listeners[i].done = true;
    }
    for (Listener& l : listeners) {
        if (!l.done && !send_request(l)) finish(l);
    }
    hear_all(listeners, matcher, max);
    std::vector<HeardList> heard;
    heard.reserve(listeners.size());
    for (Listener& l : listeners) heard.push_back(std::move(l.heard));
    return heard;
}

}  // namespace velmo::net
