#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace velmo::net {

// An IPv4 socket address; address in network byte order, port in host order.
inline sockaddr_in ipv4_address(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

}  // namespace velmo::net
