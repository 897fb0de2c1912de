// The status request: one NetaRequest to the scanner's port, then its
// answer awaited on a socket bound to that same port (or to one of its own
// while another program holds it), for a few seconds. Only the scanner's
// answer to this very request is taken: a neighbour that forges one blind
// cannot make the scanner look jammed or busy.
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
#include "transport/net/port_socket.h"
#include "transport/net/reply_judging.h"
#include "transport/net/socket_address.h"
#include "transport/net/socket_wait.h"

using velmo::UniqueFd;

namespace velmo::net {

namespace {

// The answer is awaited in 30 waits of 100 ms, about 3 seconds in all, each
// logged when it ends in silence. Datagrams that are not the asked
// scanner's answer are dropped within the wait they arrive in and use up
// none of the waits: a host that floods the port must not hide the scanner.
constexpr int kAnswerWaits = 30;
constexpr uint64_t kAnswerWaitMs = 100;

UniqueFd open_status_socket() {
    UniqueFd fd = open_port_socket(PortUse::Status, htonl(INADDR_ANY), Deadline(kPortWaitMs));
    if (!fd.valid()) return fd;
    timeval half_second{0, 500000};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &half_second, sizeof half_second) != 0) {
        DBG_INFO("Setsockopt(set time out) failed.\n");
        return {};
    }
    return fd;
}

enum class Heard { Answer, Silence, Failure };

// Datagrams that were not this request's answer, by why: the trace counts
// them, and none of them changes what the caller reads.
struct Dropped {
    int other_sender = 0;
    int not_an_answer = 0;
    int other_request = 0;

    void count(StatusVerdict verdict) {
        if (verdict == StatusVerdict::OtherSender) ++other_sender;
        if (verdict == StatusVerdict::NotAnAnswer) ++not_an_answer;
        if (verdict == StatusVerdict::OtherRequest) ++other_request;
    }
    void log() const {
        if (other_sender + not_an_answer + other_request == 0) return;
        DBG_INFO(
            "GetStatusFromSpecialPort dropped %d datagrams from other senders, %d that "
            "were no answer, %d answering another request\n",
            other_sender, not_an_answer, other_request);
    }
};

// One wait: datagrams are received and judged until the asked scanner's
// answer comes or the wait's time is up.
Heard hear_one_wait(int fd, const StatusRequest& request, unsigned char* record, Dropped& dropped) {
    Deadline wait(kAnswerWaitMs);
    for (;;) {
        WaitResult ready = wait_readable(fd, wait);
        if (ready == WaitResult::TimedOut) return Heard::Silence;
        if (ready != WaitResult::Ready) return Heard::Failure;
        Datagram datagram;
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        // Without blocking: an error the socket reports (an ICMP message for
        // an earlier datagram) is no datagram, and the wait goes on.
        ssize_t received = ::recvfrom(fd, datagram.bytes.data(), kMaxDatagram, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &from_length);
        if (received <= 0) continue;
        datagram.length = static_cast<std::size_t>(received);
        StatusVerdict verdict = judge_status_reply(
            datagram, Sender{from.sin_addr.s_addr, ntohs(from.sin_port)}, request, record);
        if (verdict == StatusVerdict::Accepted) return Heard::Answer;
        dropped.count(verdict);
    }
}

// 0 when the answer was accepted or none came, -1 when waiting failed.
int await_answer(int fd, const StatusRequest& request, unsigned char* record) {
    Dropped dropped;
    int result = 0;
    for (int wait = 0; wait < kAnswerWaits; ++wait) {
        Heard heard = hear_one_wait(fd, request, record, dropped);
        if (heard == Heard::Answer) {
            DBG_INFO("GetStatus recvfrom OK!.\n");
            break;
        }
        if (heard == Heard::Failure) {
            DBG_INFO("GetStatusFromSpecialPort UDP error!\n");
            result = -1;
            break;
        }
        DBG_INFO("GetStatusFromSpecialPort timeout!\n");
    }
    dropped.log();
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
    const int64_t tick = velmo::tick_count_ms();
    const uint32_t address = static_cast<uint32_t>(device_number);
    const StatusRequest request{address, g_port.load(), static_cast<uint32_t>(tick),
                                tick_echo_checked(address)};
    velmo::NetaRequestBytes bytes = velmo::encode_neta_request(tick);
    sockaddr_in scanner = ipv4_address(request.address, request.port);
    if (::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&scanner),
                 sizeof scanner) < 0) {
        DBG_INFO("Sendto fail,error==%s\n", std::strerror(errno));
        return -1;
    }
    int result = await_answer(fd.get(), request, record);
    if (fd.reset() != 0) DBG_ERR("Close the socket fail\n");
    return result;
}
