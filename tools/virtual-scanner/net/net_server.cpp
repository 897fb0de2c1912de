/*
 * Serves the UDP status requests and the TCP command sessions from one thread. listen() opens both
 * sockets, then run() waits in ppoll for input, for room to send, or for the nearest time at which
 * a session or the deadline needs attention. Received bytes go into the connection's Session, and
 * transmit() pulls the Session's output through a buffer per connection. All sockets are
 * non-blocking, so each helper works until the kernel has nothing more to give or take, then
 * returns to the loop.
 */
#include "tools/virtual-scanner/net/net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace velmo::vscan {

namespace {

// Large enough that one send fills a socket buffer on a fast link.
constexpr std::size_t kSendChunk = 256 * 1024;
// A longer datagram is cut to this size by recvfrom.
constexpr std::size_t kDatagramMax = 512;

std::string peer_text(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// Opens a socket into fd and binds it, and for TCP also starts listening. On failure fd keeps the
// socket, if one was made, until it is replaced or destroyed.
std::optional<std::string> bind_socket(UniqueFd& fd, int type, const sockaddr_in& at) {
    fd = UniqueFd(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return std::string("socket: ") + std::strerror(errno);
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Without this option Linux refuses sends to a broadcast address.
    if (type == SOCK_DGRAM) ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        return std::string("bind: ") + std::strerror(errno);
    }
    if (type == SOCK_STREAM && ::listen(fd.get(), 8) != 0)
        return std::string("listen: ") + std::strerror(errno);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> NetServer::listen(const std::string& address, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1)
        return "not an IPv4 address: " + address;
    if (auto error = bind_socket(udp_, SOCK_DGRAM, at)) return "UDP " + *error;
    if (auto error = bind_socket(listener_, SOCK_STREAM, at)) return "TCP " + *error;
    return std::nullopt;
}

void NetServer::answer_datagram() {
    for (;;) {
        uint8_t buf[kDatagramMax];
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = ::recvfrom(udp_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from),
                               &from_len);
        if (n < 0) return;  // drained (EAGAIN) or a transient error
        auto answer =
            scanner_.answer_status_request(buf, static_cast<std::size_t>(n), peer_text(from));
        // No answer means silence towards the sender, and the loop goes on to the next datagram.
        if (answer) {
            ::sendto(udp_.get(), answer->data(), answer->size(), 0,
                     reinterpret_cast<sockaddr*>(&from), from_len);
        }
    }
}

void NetServer::accept_connection() {
    for (;;) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        int fd = ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&from), &from_len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Usually the queue is empty. The listener stays in the poll set, so connections still
        // waiting are reported again.
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // replies are small
        // The list keeps c valid while other connections are added or erased.
        Connection& c = connections_.emplace_back();
        c.fd = UniqueFd(fd);
        c.out.resize(kSendChunk);
        c.session = std::make_unique<Session>(scanner_, peer_text(from));
    }
}

void NetServer::receive(Connection& c) {
    uint8_t buf[64 * 1024];
    for (;;) {
        ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n > 0) {
            c.session->host_sent(buf, static_cast<std::size_t>(n));
            continue;
        }
        // Zero bytes mean the host closed its sending side. That ends the connection, and output
        // still in the buffer is dropped. The other errors listed only mean to try again after the
        // next poll.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.closed = true;
        return;
    }
}

void NetServer::transmit(Connection& c) {
    for (;;) {
        // The session is asked for more only when the last chunk is fully sent. If send() takes
        // 100000 of 262144 bytes, out_sent keeps the position and the next call goes on with the
        // remaining 162144.
        if (c.out_sent == c.out_length) {
            c.out_length = c.session->device_read(c.out.data(), c.out.size());
            c.out_sent = 0;
            if (c.out_length == 0) break;
        }
        ssize_t n =
            ::send(c.fd.get(), c.out.data() + c.out_sent, c.out_length - c.out_sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.closed = true;
            return;
        }
        c.out_sent += static_cast<std::size_t>(n);
    }
    // Reached only when the buffer is empty and the session gave nothing more, so a requested drop
    // does not cut off bytes already taken from it.
    if (c.session->drop_requested()) c.closed = true;
}

bool NetServer::wants_output(Connection& c, Clock::time_point now) {
    return c.out_sent < c.out_length || c.session->has_output(now);
}

void NetServer::run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask,
                    std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::vector<pollfd> fds;
    while (!stop) {
        const auto now = Clock::now();
        if (deadline && now >= *deadline) break;
        auto wake = deadline;
        fds.assign({{udp_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}});
        for (Connection& c : connections_) {
            short events = POLLIN;
            // POLLOUT is asked for only with output at hand, since an idle socket is nearly always
            // writable and would make ppoll return at once, over and over.
            if (wants_output(c, now)) events |= POLLOUT;
            // Shortens the wait to the earliest time among the sessions and the deadline. With
            // none of them set, ppoll waits without limit.
            if (auto until = c.session->blocked_until(now); until && (!wake || *until < *wake))
                wake = until;
            fds.push_back({c.fd.get(), events, 0});
        }
        timespec wait{};
        timespec* wait_ptr = nullptr;
        if (wake) {
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now).count();
            if (ns < 0) ns = 0;
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000) + 1000000;  // never wake a hair early
            // The added millisecond can overflow the field: 1.9995 s gives 1000500000 ns, which is
            // carried to 2 s and 500000 ns.
            if (wait.tv_nsec >= 1000000000) wait.tv_sec += 1, wait.tv_nsec -= 1000000000;
            wait_ptr = &wait;
        }
        // The revents are not usable after a failure, so the loop starts over and tests stop
        // first.
        if (::ppoll(fds.data(), fds.size(), wait_ptr, &wait_mask) < 0) continue;  // a signal
        if (fds[0].revents & POLLIN) answer_datagram();
        if (fds[1].revents & POLLIN) accept_connection();
        std::size_t i = 2;
        // Entries from 2 on were pushed in list order, and i advances even when a connection is
        // erased, so both stay in step.
        for (auto it = connections_.begin(); it != connections_.end(); ++i) {
            Connection& c = *it;
            // Connections accepted just above sit at the end of the list without a poll entry, so
            // they count as having no events in this pass.
            const short revents = i < fds.size() ? fds[i].revents : 0;
            if (revents & (POLLIN | POLLHUP | POLLERR)) receive(c);
            // Runs without looking at POLLOUT, because input just received may have produced a
            // reply and a session's waiting time may have run out.
            if (!c.closed) transmit(c);
            it = c.closed ? connections_.erase(it) : std::next(it);
        }
    }
}

}  // namespace velmo::vscan
