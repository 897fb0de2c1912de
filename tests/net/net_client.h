// The host side of the scanner's network protocol, as plain sockets, for
// tests that run inside the backend host of the network bed.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport/common/unique_fd.h"

namespace velmo::vscan::test {

using Bytes = std::vector<uint8_t>;
inline constexpr uint16_t kScannerPort = 53550;

// The bed's environment: a blank-separated list as a vector.
std::vector<std::string> bed_list(const char* variable);
// The wire log of the n-th scanner of the bed (0-based, in bed order).
std::string bed_wire_log(std::size_t n);

sockaddr_in ipv4(const std::string& address, uint16_t port);

struct Datagram {
    Bytes bytes;
    sockaddr_in from{};
};

// A UDP socket bound to (address, port); broadcasting allowed.
UniqueFd udp_socket(const std::string& address, uint16_t port);
bool send_to(const UniqueFd& fd, const Bytes& bytes, const sockaddr_in& to);
// One datagram within timeout_ms, or nothing.
std::optional<Datagram> receive(const UniqueFd& fd, int timeout_ms);

class TcpLink {
  public:
    // Connects to (address, port); check connected().
    TcpLink(const std::string& address, uint16_t port);
    bool connected() const { return fd_.valid(); }
    bool send(const Bytes& bytes);
    // Exactly n bytes within timeout_ms; fewer when the peer closed or time ran out.
    Bytes receive(std::size_t n, int timeout_ms);
    // True when the peer has closed the connection (within timeout_ms).
    bool closed_by_peer(int timeout_ms);

  private:
    UniqueFd fd_;
};

}  // namespace velmo::vscan::test
