#include "transport/net/port_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "log/debug_log.h"
#include "transport/common/tick_count.h"
#include "transport/net/log_source.h"
#include "transport/net/net_settings.h"
#include "transport/net/socket_address.h"

using velmo::UniqueFd;

namespace velmo::net {

namespace {

// Retries come at slightly different moments in each process, so that a
// few waiting processes do not all hit the freed port in the same instant.
constexpr long kRetryBaseUs = 10000;
constexpr long kRetrySpreadUs = 10000;

void pause_before_retry() {
    long spread = static_cast<long>(static_cast<unsigned long>(::getpid()) * 7919u +
                                    static_cast<unsigned long>(tick_count_ms())) %
                  kRetrySpreadUs;
    timespec pause{0, (kRetryBaseUs + spread) * 1000};
    ::nanosleep(&pause, nullptr);
}

// Set once a wait for the port ran out, cleared once the port is bound
// again: while another program holds the port for good, every exchange
// goes out at once from a port of its own, and the trace says so once.
std::atomic<bool> g_port_held_elsewhere{false};

int try_bind(int fd, uint32_t local_address, uint16_t port) {
    sockaddr_in local = ipv4_address(local_address, port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 ? 0 : errno;
}

// 0 once bound to the port, otherwise the errno of the last attempt.
int bind_waiting(int fd, uint32_t local_address, uint16_t port, const Deadline& deadline) {
    const int64_t started = tick_count_ms();
    bool waited = false;
    int error = 0;
    for (;;) {
        error = try_bind(fd, local_address, port);
        if (error != EADDRINUSE || deadline.remaining_ms() == 0) break;
        if (!waited) {
            DBG_INFO("UDP port %d is in use, waiting up to %lld ms for it\n",
                     static_cast<int>(port), static_cast<long long>(deadline.remaining_ms()));
            waited = true;
        }
        pause_before_retry();
    }
    if (waited) {
        DBG_INFO(error == 0 ? "UDP port %d free after %lld ms\n"
                            : "UDP port %d still in use after %lld ms\n",
                 static_cast<int>(port), static_cast<long long>(tick_count_ms() - started));
    }
    return error;
}

// Binds to a port the system picks; 0 or the errno.
int bind_own_port(int fd, uint32_t local_address, uint16_t port) {
    if (int error = try_bind(fd, local_address, 0); error != 0) return error;
    if (!g_port_held_elsewhere.exchange(true)) {
        sockaddr_in own{};
        socklen_t length = sizeof own;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length);
        DBG_INFO(
            "UDP port %d is held by another program: requests go out from a port of "
            "their own (now %d) until it is free; a scanner that answers only to port %d "
            "is not heard\n",
            static_cast<int>(port), static_cast<int>(ntohs(own.sin_port)), static_cast<int>(port));
    }
    return 0;
}

// The port when it can be had (waiting for it unless it was found held for
// good before), else a port of the socket's own; 0 or the errno.
int bind_port(int fd, uint32_t local_address, const Deadline& deadline) {
    const uint16_t port = g_port.load();
    int error = g_port_held_elsewhere.load() ? try_bind(fd, local_address, port)
                                             : bind_waiting(fd, local_address, port, deadline);
    if (error == 0) {
        if (g_port_held_elsewhere.exchange(false))
            DBG_INFO("UDP port %d is free again\n", static_cast<int>(port));
        return 0;
    }
    if (error != EADDRINUSE) return error;
    return bind_own_port(fd, local_address, port);
}

}  // namespace

UniqueFd open_port_socket(PortUse use, uint32_t local_address, const Deadline& deadline) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        DBG_INFO(use == PortUse::Status ? "Create client socket failed.\n"
                                        : "IPv4 socket create failed!\n");
        return fd;
    }
    if (use == PortUse::Discovery) {
        int on = 1;
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            DBG_INFO("IPv4 setsockopt failed");
            return {};
        }
    }
    if (int error = bind_port(fd.get(), local_address, deadline); error != 0) {
        DBG_INFO("Find IPv4 bind failed,error==%s\n", std::strerror(error));
        return {};
    }
    return fd;
}

}  // namespace velmo::net
