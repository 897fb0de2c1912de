#include "transport/net/port_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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

// 0 once bound, otherwise the errno of the last attempt.
int bind_waiting(int fd, uint32_t local_address, const Deadline& deadline) {
    const uint16_t port = g_port.load();
    sockaddr_in local = ipv4_address(local_address, port);
    const int64_t started = tick_count_ms();
    bool waited = false;
    int error = 0;
    for (;;) {
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            error = 0;
            break;
        }
        error = errno;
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
    if (int error = bind_waiting(fd.get(), local_address, deadline); error != 0) {
        DBG_INFO("Find IPv4 bind failed,error==%s\n", std::strerror(error));
        return {};
    }
    return fd;
}

}  // namespace velmo::net
