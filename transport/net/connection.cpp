// The TCP connection of an open scanner: bounded connect, drain and close.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

#include "log/debug_log.h"
#include "transport/common/unique_fd.h"
#include "transport/net/log_source.h"
#include "transport/net/net_api.h"
#include "transport/net/net_settings.h"
#include "transport/net/opened_devices.h"
#include "transport/net/socket_address.h"
#include "transport/net/socket_wait.h"
#include "transport/net/time_budget.h"

using velmo::UniqueFd;

namespace velmo::net {

namespace {

constexpr int kConnectSeconds = 5;
constexpr std::size_t kDrainChunk = 512;

bool set_blocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Discards what the scanner still sends. The drain ends when the scanner is
// silent, and in any case when the drain time-out has passed in all: a peer
// that keeps sending must not hold the close (and with it sane_cancel and
// sane_close) for as long as it sends. With a silence window, a connection
// that stays quiet that long ends the drain early: true then. Anything
// within the window (data, a hang-up) is unexpected after a whole page, so
// the drain goes on as without a window, within the same budget.
bool drain_connection(int32_t device_number, uint64_t silence_ms) {
    // A buffer on the stack: small, and it cannot fail to be allocated.
    std::array<unsigned char, kDrainChunk> scratch{};
    int fd = lookup_socket(device_number);
    if (fd < 0) return false;
    timeval limit = drain_receive_timeout(timeouts_of(device_number).get(velmo::kDrain));
    uint64_t budget_ms =
        static_cast<uint64_t>(limit.tv_sec) * 1000 + static_cast<uint64_t>(limit.tv_usec) / 1000;
    Deadline deadline(budget_ms);
    DBG_INFO("Begin clear data...\n");
    if (silence_ms > 0 && silence_ms < budget_ms) {
        if (wait_readable(fd, Deadline(silence_ms)) == WaitResult::TimedOut) {
            DBG_INFO("Silent for %llu ms, drain ended\n",
                     static_cast<unsigned long long>(silence_ms));
            DBG_INFO("%d bytes data unreaded\n", 0);
            return true;
        }
        DBG_INFO("Data within %llu ms of silence, draining for the whole time-out\n",
                 static_cast<unsigned long long>(silence_ms));
    }
    long long total = 0;
    while (wait_readable(fd, deadline) == WaitResult::Ready) {
        ssize_t got = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) break;  // closed by the peer, or an error
        total += got;
        if (deadline.remaining_ms() == 0) break;  // data ready without end
    }
    if (total > 0 && deadline.remaining_ms() == 0)
        DBG_INFO("Drain time-out of %llu ms used up, %lld bytes thrown away\n",
                 static_cast<unsigned long long>(budget_ms), total);
    DBG_INFO("%d bytes data unreaded\n", static_cast<int>(std::min<long long>(total, INT_MAX)));
    return false;
}

// 0 closed, 1 not open; silent (when given) tells how the drain ended.
int close_connection(int32_t device_number, uint64_t silence_ms, bool* silent) {
    DBG_INFO("Net: Run into close_device\n");
    int fd = lookup_socket(device_number);
    if (fd < 0) {
        DBG_WARN("Device not open\n");
        return 1;
    }
    bool quiet = drain_connection(device_number, silence_ms);
    if (silent != nullptr) *silent = quiet;
    // Deleting the node closes the socket. Linux releases the descriptor even
    // when close reports an error, so nothing may touch that number
    // afterwards: it can belong to another file by then.
    opened_devices().delete_opened_list(static_cast<uint32_t>(device_number));
    DBG_INFO("Close success\n");
    return 0;
}

}  // namespace

}  // namespace velmo::net

extern "C" {

int Nonb_Connect(int socket, const struct sockaddr* address, socklen_t length,
                 int seconds) noexcept {
    using namespace velmo::net;
    errno = 0;
    if (!set_blocking(socket, false)) return -1;
    if (seconds < 1 || seconds > kConnectSeconds) seconds = kConnectSeconds;
    int pending = 0;
    if (::connect(socket, address, length) != 0) {
        if (errno != EINPROGRESS) return -1;
        Deadline deadline(static_cast<uint64_t>(seconds) * 1000);
        WaitResult ready = wait_writable(socket, deadline);
        if (ready == WaitResult::TimedOut || ready == WaitResult::Failed) {
            DBG_INFO("Connect failed sd=%d,timeout=%d,err=%s\n", socket,
                     static_cast<int>(deadline.remaining_ms() / 1000), std::strerror(errno));
            return -1;
        }
        if (ready != WaitResult::Ready) {
            DBG_INFO("FD_ISSET---------\n");
            return -1;
        }
        socklen_t pending_length = sizeof pending;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &pending_length) != 0) return -1;
    }
    if (!set_blocking(socket, true)) return -1;
    return pending == 0 ? 0 : -1;
}

int Open_device(int32_t device_number, int /*argument*/) noexcept {
    using namespace velmo::net;
    uint32_t address = static_cast<uint32_t>(device_number);
    if (opened_devices().lookup_opened_list(address) != nullptr) {
        DBG_WARN("Reopen device\n");
        return 1;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        DBG_ERR("Create socket failed.\n");
        return -1;
    }
    sockaddr_in scanner = ipv4_address(address, g_port.load());
    if (Nonb_Connect(fd.get(), reinterpret_cast<sockaddr*>(&scanner), sizeof scanner,
                     kConnectSeconds) != 0) {
        DBG_ERR("Error connecting to socket\n");
        return -1;
    }
    // A command is often written in pieces (a packet, then its parameter
    // block) and answered only after the last one: with Nagle's algorithm
    // the later pieces would wait for the scanner's delayed ACK. The bytes
    // and their order stay the same; only their segmentation changes.
    int on = 1;
    if (::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        DBG_WARN("Setsockopt(TCP_NODELAY) failed: %s\n", std::strerror(errno));
    int socket = fd.get();
    if (!opened_devices().add_opened_list(std::move(fd), address)) return -1;
    DBG_INFO("socketfd==%d\n", socket);
    return 0;
}

void clear_unread_data(int32_t device_number) noexcept {
    velmo::net::drain_connection(device_number, 0);
}

int Close_device(int32_t device_number, int /*argument*/) noexcept {
    return velmo::net::close_connection(device_number, 0, nullptr);
}

int Close_device_after_silence(int32_t device_number, uint64_t silence_ms) noexcept {
    bool silent = false;
    int result = velmo::net::close_connection(device_number, silence_ms, &silent);
    return result == 0 && !silent ? 2 : result;
}

}  // extern "C"
