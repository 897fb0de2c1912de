// The scanner's answers as the backend judges them: the 80-byte record of the
// status port (busy pre-check), the 12-byte status reply and the 36-byte job
// reply, each read through the bound transport operations, so the product's
// own yvUDPCheckBusy, yvCheckDeviceStatus and yvGetJobID see them exactly
// as they would come from a plug-in: cut short, empty, failed or garbage.
// Input: one byte of settings (source option, link type), then the answers;
// each transport read takes one control byte (0xF0 fails with 0 bytes,
// 0xF1 with -1, 0xF2 delivers half of what was asked, anything else all of
// it) and then the bytes it delivers.
// Seeds: replies the virtual scanner sends (ready, jam, busy job, ...).
#include <sane/sane.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "backend/core/backend_state.h"
#include "backend/core/handle.h"
#include "backend/device/transport_binding.h"
#include "backend/protocol/device_status.h"
#include "backend/protocol/job_control.h"
#include "transport/common/scanner_info.h"

namespace {

struct Answers {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    int take() { return size > 0 ? (--size, *data++) : -1; }
} g_answers;

int fake_read(int32_t, unsigned char* buffer, int length) noexcept {
    const int control = g_answers.take();
    if (control < 0 || control == 0xF0) return 0;
    if (control == 0xF1) return -1;
    std::size_t want = static_cast<std::size_t>(length > 0 ? length : 0);
    if (control == 0xF2) want /= 2;
    const std::size_t n = std::min(want, g_answers.size);
    std::memcpy(buffer, g_answers.data, n);
    g_answers.data += n;
    g_answers.size -= n;
    return static_cast<int>(n);
}

int fake_write(int32_t, unsigned char*, int length) noexcept {
    return length;
}

int fake_status_port(int32_t, unsigned char* record) noexcept {
    const int control = g_answers.take();
    if (control < 0 || control == 0xF1) return -1;
    const std::size_t n = std::min<std::size_t>(velmo::kScannerInfoSize, g_answers.size);
    std::memcpy(record, g_answers.data, n);
    g_answers.data += n;
    g_answers.size -= n;
    return 0;
}

uint64_t g_timeouts[4] = {};
int fake_set_timeout(int selector, uint64_t ms) noexcept {
    if (selector >= 0 && selector < 4) g_timeouts[selector] = ms;
    return 0;
}
uint64_t fake_get_timeout(int selector) noexcept {
    return selector >= 0 && selector < 4 ? g_timeouts[selector] : 0;
}
int fake_open(int32_t, int) noexcept {
    return 0;
}

void bind_fakes() {
    for (int slot : {velmo::kLinkUsb, velmo::kLinkNet}) {
        velmo::TransportOps& ops = velmo::g_transport_ops[slot];
        ops.LRead = fake_read;
        ops.LWrite = fake_write;
        ops.LGetStatusFromSpecialPort = fake_status_port;
        ops.Lset_timeout = fake_set_timeout;
        ops.Lget_timeout = fake_get_timeout;
        ops.LOpen_device = fake_open;
    }
}

bool is_status(SANE_Status s) {
    return s >= SANE_STATUS_GOOD && s <= SANE_STATUS_ACCESS_DENIED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool bound = (bind_fakes(), true);
    (void)bound;
    if (size == 0) return 0;
    const uint8_t settings = data[0];
    g_answers = {data + 1, size - 1};

    velmo::SaneLayerDevice handle;
    handle.link_layer_dev = &handle.link_record;
    handle.link_record.link_type = (settings & 4) ? velmo::kLinkNet : velmo::kLinkUsb;
    handle.val[velmo::OPT_SOURCE].w = settings & 3;
    const velmo::JobId before = handle.scan.JobID;

    if (!is_status(velmo::yvUDPCheckBusy(&handle))) __builtin_trap();
    const SANE_Status status = velmo::yvCheckDeviceStatus(&handle);
    if (!is_status(status)) __builtin_trap();
    const SANE_Status job = velmo::yvGetJobID(&handle);
    if (!is_status(job)) __builtin_trap();
    // A job is held only when the scanner granted one: a busy answer or a
    // failed read leaves the identifier as it was.
    if (job == SANE_STATUS_GOOD) {
        if (handle.scan.job_running != 1 || handle.scan.JobID == velmo::kBusyJobId)
            __builtin_trap();
    } else if (handle.scan.job_running != 0 || handle.scan.JobID != before) {
        __builtin_trap();
    }
    return 0;
}
