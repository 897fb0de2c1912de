// Read and Write on an open scanner's connection, each bounded by one time
// budget for the whole call.
#include <errno.h>
#include <sys/socket.h>

#include <cstring>

#include "log/debug_log.h"
#include "transport/common/transport_api.h"
#include "transport/net/log_source.h"
#include "transport/net/net_settings.h"
#include "transport/net/opened_devices.h"
#include "transport/net/socket_wait.h"
#include "transport/net/time_budget.h"

namespace {
// EINTR counts as well: an interrupted call goes back to the wait, which still runs against the
// same deadline.
bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}
}  // namespace

extern "C" {

// All or nothing: the result is the full length or -1. Bytes that arrived before a failure are
// already in the buffer, but their number is only logged.
int Read(int32_t device_number, unsigned char* buffer, int length) noexcept {
    using namespace velmo::net;
    velmo::TimeoutTable& limits = timeouts_of(device_number);
    uint64_t settled = limits.take_net_read_limit();
    int fd = lookup_socket(device_number);
    if (fd < 0) {
        DBG_ERR("read: Device not found or cancel!\n");
        return -1;
    }
    // Created once, outside the loop, so data trickling in cannot extend the call.
    Deadline deadline(read_budget_ms(settled, limits.get(velmo::kRead)));
    int total = 0;
    while (total < length) {
        WaitResult ready = wait_readable(fd, deadline);
        if (ready == WaitResult::TimedOut || ready == WaitResult::Failed) {
            DBG_ERR("Read timeout or error happend. total_len==%d\n", total);
            DBG_INFO("the error is =%s\n", std::strerror(errno));
            return -1;
        }
        if (ready != WaitResult::Ready) {
            DBG_INFO("Read FD_ISSET faile\n");
            return -1;
        }
        ssize_t got =
            ::recv(fd, buffer + total, static_cast<std::size_t>(length - total), MSG_DONTWAIT);
        if (got < 0 && would_block(errno)) continue;
        // Zero means the peer closed the connection; before length bytes are in, that is a failure
        // like any other.
        if (got <= 0) {
            DBG_INFO("recv return %d\n", static_cast<int>(got));
            DBG_INFO("the error is =%s\n", std::strerror(errno));
            return -1;
        }
        total += static_cast<int>(got);
    }
    return length > 0 ? length : 0;
}

// May return fewer bytes than asked. If 600 of 1000 bytes are out when send fails, the result is
// 600; if the wait fails or times out at that point, it is -1.
int Write(int32_t device_number, unsigned char* buffer, int length) noexcept {
    using namespace velmo::net;
    int fd = lookup_socket(device_number);
    if (fd < 0) {
        DBG_ERR("write: Device not found\n");
        return -1;
    }
    Deadline deadline(write_budget_ms(timeouts_of(device_number).get(velmo::kWrite)));
    int sent = 0;
    ssize_t last = 0;
    while (sent < length) {
        if (wait_writable(fd, deadline) != WaitResult::Ready) {
            DBG_ERR("Write timeout or error happend.\n");
            return -1;
        }
        // Never block inside send: a full send buffer is waited for above,
        // within the budget. A connection the scanner closed must give an
        // error here, not a SIGPIPE that ends the front end.
        last = ::send(fd, buffer + sent, static_cast<std::size_t>(length - sent),
                      MSG_DONTWAIT | MSG_NOSIGNAL);
        // Nothing was sent, so the same offset is tried again after another wait.
        if (last < 0 && would_block(errno)) continue;
        if (last <= 0) {
            DBG_INFO("read return %d\n", static_cast<int>(last));
            break;
        }
        sent += static_cast<int>(last);
    }
    // With nothing sent this is the failing send's own result, or the initial 0 when length was
    // not positive and the loop never ran.
    return sent > 0 ? sent : static_cast<int>(last);
}

}  // extern "C"
