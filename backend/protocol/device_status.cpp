// Opening the device for a scan, the status query and the network busy
// check.
#include "backend/protocol/device_status.h"

#include <algorithm>

#include "backend/core/log_source.h"
#include "backend/device/scanner_holders.h"
#include "backend/device/transport_binding.h"
#include "backend/protocol/device_io.h"
#include "log/debug_log.h"
#include "transport/common/scanner_info.h"

namespace velmo {
namespace {

// Opens the scanner for a job and reports whether it can scan. One route uses the job connection:
// yvOpenDevice claims the scanner, opens it and drains stale data, and query_device_status then
// exchanges a status packet that judge_reply turns into a SANE status. The other route reads a
// status record through the side channel and leaves the job connection alone. Both report a jam
// ahead of an open cover, and they record their findings on the handle only on the first route.
constexpr const char* kLogSource = log_source::kSanei;
constexpr uint64_t kFirstReadMs = 40000;
constexpr uint64_t kTransferMs = 5000;
constexpr int kOpenArgument = 1;
constexpr uint8_t kLockEngaged = 0;
constexpr uint8_t kWarmingUp = 2;
constexpr uint8_t kBusy = 3;
constexpr uint8_t kNoPaper = 0;
constexpr uint8_t kAdfJam = 1;
constexpr uint8_t kAdfCoverOpen = 2;

// The first read gets 40 seconds, every other transfer 5.
void set_open_timeouts(const SaneLayerDevice* handle) {
    using namespace device_io;
    set_timeout(handle, kFirstReadTimeout, kFirstReadMs);
    set_timeout(handle, kReadTimeout, kTransferMs);
    set_timeout(handle, kDrainTimeout, kTransferMs);
    set_timeout(handle, kWriteTimeout, kTransferMs);
}

void log_reply(const StatusReply& reply) {
    DBG_INFO("check status return LockSwitch=%d\n", reply.LockSwitch);
    DBG_INFO("check status return ButtonNum=%d\n", reply.ButtonNum);
    DBG_INFO("check status return DetectButton=%d\n", reply.DetectButton);
    DBG_INFO("check status return Behavior=%d\n", reply.Behavior);
    DBG_INFO("check status return WarmUpRemainTime=%d\n", reply.WarmUpRemainTime);
    DBG_INFO("check status return SupportMechanicalType=%d\n", reply.SupportMechanicalType);
    DBG_INFO("check status return ADFPaperExistence=%d\n", reply.ADFPaperExistence);
    DBG_INFO("check status return ADFStatus=%d\n", reply.ADFStatus);
}

// The first matching condition decides, so the order of the checks is the order of importance: a
// jammed feeder that is also empty reports JAMMED, not NO_DOCS.
SANE_Status judge_reply(SaneLayerDevice* handle, const StatusReply& reply) {
    if (reply.LockSwitch == kLockEngaged) {
        DBG_ERR("The scanner is locked\n");
        return SANE_STATUS_UNSUPPORTED;
    }
    if (reply.ADFStatus == kAdfJam) {
        DBG_ERR("The scanner ADF paper is jam\n");
        return SANE_STATUS_JAMMED;
    }
    if (reply.ADFStatus == kAdfCoverOpen) {
        DBG_ERR("The scanner ADF cover open\n");
        return SANE_STATUS_COVER_OPEN;
    }
    // An empty feeder matters only when the source option is 1 or higher; with 0 the check moves
    // on to the busy state.
    if (handle->val[OPT_SOURCE].w >= 1 && reply.ADFPaperExistence == kNoPaper) {
        DBG_INFO("The scanner ADF Paper is  Empty\n");
        return SANE_STATUS_NO_DOCS;
    }
    if (reply.Behavior == kBusy) {
        DBG_INFO("The scanner is busy\n");
        return SANE_STATUS_DEVICE_BUSY;
    }
    // Warming up is no failure: the result is still GOOD, and the caller learns of it from the
    // flag, which each query clears first.
    if (reply.Behavior == kWarmingUp) {
        DBG_INFO("The scanner is warming up\n");
        handle->warming_up = 1;
    }
    DBG_INFO("Device is ready\n");
    return SANE_STATUS_GOOD;
}

}  // namespace

// The scanner must be held before anything else is done, since even setting a time-out could
// disturb another handle's scan.
SANE_Status yvOpenDevice(SaneLayerDevice* handle, uint64_t clear_silence_ms) {
    // Another handle's scan owns the connection: it is not touched.
    if (!hold_scanner(handle)) return SANE_STATUS_DEVICE_BUSY;
    // Needed before the open and also before ClearData, which takes its overall limit from the
    // drain time-out, 5000 ms here.
    set_open_timeouts(handle);
    DBG_INFO("Run into yvOpenDevice\n");
    OpenDeviceOp open_op = device_io::ops_of(handle).LOpen_device;
    int result =
        open_op != nullptr
            ? open_op(static_cast<int32_t>(handle->link_layer_dev->device_number), kOpenArgument)
            : -1;
    // Only -1, which also stands for an unbound slot, and 2 count as failure; any other result is
    // taken as opened.
    if (result == -1 || result == 2) {
        DBG_ERR("open device failed\n");
        handle->device_opened = 0;
        return SANE_STATUS_IO_ERROR;
    }
    handle->device_opened = 1;
    handle->page_whole_on_link = false;
    // Bytes left from an earlier job would otherwise be read as the answer to the next command. A
    // silence of 1 to 499 ms first probes for a single byte and skips the full drain if none
    // comes; 0, or 500 and more, drains at once.
    ClearData(handle, clear_silence_ms);
    // Set again so that the job starts with these limits, whatever the open and the drain left in
    // place.
    set_open_timeouts(handle);
    return SANE_STATUS_GOOD;
}

// A failed exchange returns its own status; judge_reply sees only a reply that was actually read.
SANE_Status yvCheckDeviceStatus(SaneLayerDevice* handle) {
    Result<StatusReply> reply = query_device_status(handle);
    if (!reply.ok()) return reply.status();
    return judge_reply(handle, reply.value());
}

// Returns the decoded reply without judging it, so a locked or jammed scanner is still a
// successful query. It also refreshes warming_up and the paper sensor on the handle. The
// first-read time-out is not set here and keeps its earlier value.
Result<StatusReply> query_device_status(SaneLayerDevice* handle) {
    using namespace device_io;
    set_timeout(handle, kReadTimeout, kTransferMs);
    set_timeout(handle, kDrainTimeout, kTransferMs);
    set_timeout(handle, kWriteTimeout, kTransferMs);
    DBG_INFO("Run into yvCheckDeviceStatus\n");
    uint8_t reply[kStatusReplySize] = {};
    handle->warming_up = 0;

    // Each query assembles its own request, so two handles may query at once.
    CommandPacketBytes Newcmd = encode_command_packet(CommandCode::Get_Scanner_Status, {});
    // A failed send is only logged; the read that follows decides the result.
    if (!write(handle, Newcmd.data(), Newcmd.size()).ok()) {
        DBG_ERR("Sending the Get_Scanner_Status failed\n");
    }
    uint64_t saved_read_timeout = get_timeout(handle, kReadTimeout);
    set_timeout(handle, kReadTimeout, kTransferMs);
    Result<int> result = read(handle, reply, sizeof reply);
    if (!result.ok()) {
        DBG_ERR("Get scanner status failed\n");
        DBG_INFO("check status return %d\n", result.value());
        return Failure{result.status()};
    }
    set_timeout(handle, kReadTimeout, saved_read_timeout);
    StatusReply decoded = decode_status_reply(reply);
    log_reply(decoded);
    // Reached only after a good read, so a failed query leaves the last known paper state as it
    // was.
    handle->paper_sensor.loaded = decoded.ADFPaperExistence != kNoPaper ? 1 : 0;
    return decoded;
}

namespace {

// The status record of the side channel (the network status port, the USB
// status exchange), which never touches the job connection; IO_ERROR when
// it could not be had. The record starts zeroed, so a scanner that did not
// answer leaves no error bits.
Result<ScannerInfoBytes> ask_status_record(SaneLayerDevice* handle) {
    GetStatusFromSpecialPortOp status_op = device_io::ops_of(handle).LGetStatusFromSpecialPort;
    ScannerInfoBytes info{};
    // An unbound slot and a nonzero return code give the same IO_ERROR, so callers cannot tell
    // them apart.
    if (status_op == nullptr ||
        status_op(static_cast<int32_t>(handle->link_layer_dev->device_number), info.data()) != 0)
        return Failure{SANE_STATUS_IO_ERROR};
    return info;
}

// A jam or an open cover in a status record; GOOD for neither.
SANE_Status feeder_fault_of(const ScannerInfoBytes& info) {
    uint8_t errors = info[info_offset::kErrorBits];
    // The jam bit is tested first, so a record with both jam and cover bits set reports JAMMED.
    // Either of the two cover bits is enough for COVER_OPEN.
    if ((errors & kErrorJam) != 0) return SANE_STATUS_JAMMED;
    if ((errors & (kErrorCoverOpen | kErrorCoverOpenAlt)) != 0) return SANE_STATUS_COVER_OPEN;
    return SANE_STATUS_GOOD;
}

}  // namespace

// Links other than the network are never asked and count as not busy. On the network a feeder
// fault outranks the busy byte, so a jammed and busy scanner reports JAMMED.
SANE_Status yvUDPCheckBusy(SaneLayerDevice* handle) {
    int link = handle->link_layer_dev->link_type;
    if (link != kLinkNet) {
        DBG_ERR("Get scanner status h->link_layer_dev->link_type=%d\n", link);
        return SANE_STATUS_GOOD;
    }
    Result<ScannerInfoBytes> info = ask_status_record(handle);
    if (!info.ok()) return info.status();
    if (SANE_Status fault = feeder_fault_of(info.value()); fault != SANE_STATUS_GOOD) return fault;
    // Only the value 1 means busy. The zeroed record of a scanner that did not answer therefore
    // ends as GOOD.
    return info.value()[info_offset::kBusy] == 1 ? SANE_STATUS_DEVICE_BUSY : SANE_STATUS_GOOD;
}

// Works on any link whose plug-in offers the status record. Unlike yvUDPCheckBusy, it treats a
// record that could not be had as no fault, so GOOD here does not prove that the feeder was
// checked.
SANE_Status side_channel_feeder_fault(SaneLayerDevice* handle) {
    Result<ScannerInfoBytes> info = ask_status_record(handle);
    if (!info.ok()) return SANE_STATUS_GOOD;
    SANE_Status fault = feeder_fault_of(info.value());
    if (fault != SANE_STATUS_GOOD) DBG_INFO("The status record reports feeder status %d\n", fault);
    return fault;
}

}  // namespace velmo
