// The status request: one NetaRequest to the scanner's port, then up to 30
// short waits for its answer on a socket bound to that same port.
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "log/debug_log.h"
#include "transport/common/scanner_info.h"
#include "transport/common/tick_count.h"
#include "transport/common/transport_api.h"
#include "transport/common/unique_fd.h"
#include "transport/net/log_source.h"
#include "transport/net/net_settings.h"
#include "transport/net/reply_judging.h"
#include "transport/net/socket_address.h"
#include "transport/net/socket_wait.h"

using velmo::UniqueFd;

namespace velmo::net {

namespace {

constexpr int kAnswerWaits = 30;
constexpr uint64_t kAnswerWaitMs = 100;

UniqueFd open_status_socket() {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        DBG_INFO("Create client socket failed.\n");
        return fd;
    }
    sockaddr_in local = ipv4_address(htonl(INADDR_ANY), g_port.load());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        DBG_INFO("Find IPv4 bind failed,error==%s\n", std::strerror(errno));
        return {};
    }
    timeval half_second{0, 500000};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &half_second, sizeof half_second) != 0) {
        DBG_INFO("Setsockopt(set time out) failed.\n");
        return {};
    }
    return fd;
}

// The outcome of the waits: 0 accepted or silent at the end, the length of a
// rejected datagram of the last wait, -1 when waiting or receiving failed.
int await_answer(int fd, uint32_t asked, unsigned char* record) {
    int result = 0;
    for (int wait = 0; wait < kAnswerWaits; ++wait) {
        WaitResult ready = wait_readable(fd, Deadline(kAnswerWaitMs));
        if (ready == WaitResult::TimedOut) {
            DBG_INFO("GetStatusFromSpecialPort timeout!\n");
            result = 0;
            continue;
        }
        if (ready != WaitResult::Ready) {
            DBG_INFO("GetStatusFromSpecialPort UDP error!\n");
            return -1;
        }
        Datagram datagram;
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        ssize_t received = ::recvfrom(fd, datagram.bytes.data(), kMaxDatagram, 0,
                                      reinterpret_cast<sockaddr*>(&from), &from_length);
        result = static_cast<int>(received);
        if (received <= 0) continue;
        datagram.length = static_cast<std::size_t>(received);
        if (accept_status_reply(datagram, from.sin_addr.s_addr, asked, record)) {
            DBG_INFO("GetStatus recvfrom OK!.\n");
            return 0;
        }
    }
    return result;
}

}  // namespace

}  // namespace velmo::net

extern "C" int GetStatusFromSpecialPort(int32_t device_number, unsigned char* record) noexcept {
    using namespace velmo::net;
    if (record == nullptr) {
        DBG_ERR("GetStatusFromSpecialPort: no record to fill\n");
        return -1;
    }
    UniqueFd fd = open_status_socket();
    if (!fd.valid()) return -1;
    uint32_t asked = static_cast<uint32_t>(device_number);
    velmo::NetaRequestBytes request = velmo::encode_neta_request(velmo::tick_count_ms());
    sockaddr_in scanner = ipv4_address(asked, g_port.load());
    if (::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&scanner),
                 sizeof scanner) < 0) {
        DBG_INFO("Sendto fail,error==%s\n", std::strerror(errno));
        return -1;
    }
    int result = await_answer(fd.get(), asked, record);
    if (fd.reset() != 0) DBG_ERR("Close the socket fail\n");
    return result;
}
