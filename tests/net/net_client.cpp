/*
 * Plain IPv4 socket helpers with which tests talk to scanners over UDP and TCP, and readers for
 * the lists the bed passes in environment variables. Failures come back in the result, as an
 * invalid descriptor, false, nullopt or too few bytes, so callers check that before they use the
 * data. Receiving waits in poll first, so a silent peer costs at most the caller's timeout.
 */
#include "tests/net/net_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace velmo::vscan::test {

std::vector<std::string> bed_list(const char* variable) {
    const char* value = std::getenv(variable);
    std::vector<std::string> out;
    // An unset variable reads as an empty list; runs of blanks count as one separator.
    std::istringstream in(value ? value : "");
    for (std::string item; in >> item;) out.push_back(item);
    return out;
}

std::string bed_wire_log(std::size_t n) {
    auto logs = bed_list("VELMO_BED_WIRE_LOGS");
    return n < logs.size() ? logs[n] : std::string();
}

sockaddr_in ipv4(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

UniqueFd udp_socket(const std::string& address, uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in at = ipv4(address, port);
    // A failed bind, say on a port in use, leaves a descriptor that is not valid().
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) fd.reset();
    return fd;
}

bool send_to(const UniqueFd& fd, const Bytes& bytes, const sockaddr_in& to) {
    return ::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> receive(const UniqueFd& fd, int timeout_ms) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
    Datagram d;
    // A longer datagram is cut to 512 bytes, while an empty one still counts as received.
    d.bytes.resize(512);
    socklen_t len = sizeof d.from;
    ssize_t n = ::recvfrom(fd.get(), d.bytes.data(), d.bytes.size(), 0,
                           reinterpret_cast<sockaddr*>(&d.from), &len);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<std::size_t>(n));
    return d;
}

TcpLink::TcpLink(const std::string& address, uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to = ipv4(address, port);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) fd_.reset();
}

bool TcpLink::send(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part, hence the loop. MSG_NOSIGNAL turns a closed peer into
        // false instead of a SIGPIPE that ends the test.
        ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Bytes TcpLink::receive(std::size_t n, int timeout_ms) {
    using namespace std::chrono;
    // One deadline covers all pieces: of 3000 ms, a first piece after 1000 leaves 2000 for the
    // rest.
    const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{fd_.get(), POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) break;
        ssize_t r = ::recv(fd_.get(), out.data() + got, n - got, 0);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

bool TcpLink::closed_by_peer(int timeout_ms) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    uint8_t byte;
    // Peeking leaves a waiting byte for receive(); unread data therefore means "not closed", and
    // only end of stream gives 0.
    return ::recv(fd_.get(), &byte, 1, MSG_PEEK) == 0;
}

}  // namespace velmo::vscan::test
