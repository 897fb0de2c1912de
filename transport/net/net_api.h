// Operations only the network plug-in exports, beyond the common contract.
#pragma once

#include <sys/socket.h>

#include "transport/common/transport_api.h"

extern "C" {

// Connects the socket within the given seconds (values outside 1..5 mean 5);
// the socket is blocking again afterwards. 0 connected, -1 failure.
VELMO_EXPORT int Nonb_Connect(int socket, const struct sockaddr* address, socklen_t length,
                              int seconds) noexcept;

}  // extern "C"
