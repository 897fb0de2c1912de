// The single-address probe: a short request sent three times, one answer
// handed to the matcher.
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

#include "log/debug_log.h"
#include "transport/common/scanner_info.h"
#include "transport/common/transport_api.h"
#include "transport/common/unique_fd.h"
#include "transport/net/log_source.h"
#include "transport/net/net_settings.h"
#include "transport/net/reply_judging.h"
#include "transport/net/socket_address.h"

using velmo::UniqueFd;

extern "C" int TryConnetToip(uint32_t address, Matcher matcher) noexcept {
    using namespace velmo::net;
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        DBG_ERR("Create client socket failed.\n");
        return -1;
    }
    timeval five_seconds{5, 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &five_seconds, sizeof five_seconds) != 0) {
        DBG_ERR("Setsockopt(set time out) failed.\n");
        return -1;
    }
    velmo::NetaRequestBytes request = velmo::encode_neta_request(0);
    sockaddr_in scanner = ipv4_address(address, g_port.load());
    for (int i = 0; i < 3; ++i) {
        if (::sendto(fd.get(), request.data(), velmo::kNetaProbeSize, 0,
                     reinterpret_cast<sockaddr*>(&scanner), sizeof scanner) <= 0) {
            DBG_ERR("Sendto fail\n");
            return -1;
        }
    }
    // The matcher reads the answer as a whole ScannerInfo-shaped text, so it
    // gets a zero-filled buffer far longer than the 8 bytes taken in.
    Datagram answer;
    ssize_t received = ::recv(fd.get(), answer.bytes.data(), velmo::kNetaProbeSize, 0);
    if (received > 0 && matcher != nullptr && matcher(answer.bytes.data()) == 1) return 1;
    if (fd.reset() != 0) DBG_ERR("Close the socket fail\n");
    return 0;
}
