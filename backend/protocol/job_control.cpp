// The job: the identifier request, the finish, cancel and close commands.
#include "backend/protocol/job_control.h"

#include <chrono>
#include <thread>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/core/scan_teardown.h"
#include "backend/device/device_handles.h"
#include "backend/device/scanner_holders.h"
#include "backend/protocol/device_io.h"
#include "backend/protocol/device_status.h"
#include "backend/protocol/job_close_relink.h"
#include "log/debug_log.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr int kJobReplyReads = 30;
constexpr uint64_t kUsbJobReplyMs = 5000;
constexpr uint64_t kUsbReadMs = 2000;
constexpr auto kCloseSettle = std::chrono::seconds(2);

constexpr JoinLog kCloseJobJoin{
    "Wait ......... ReadData Thread\n", "Finish ......... ReadData Thread\n",
    "Wait ......... Process Thread\n", "Finish ......... Process Thread\n"};

}  // namespace

// A network scanner may take a while to grant the job, so its answer gets
// many reads; a USB read that fails has already waited out its time-out.
SANE_Status yvGetJobID(SaneLayerDevice* handle) {
    using namespace device_io;
    int reads_left = kJobReplyReads;
    uint8_t reply[kJobReplySize] = {};
    if (handle->scan.job_running == 1) {
        DBG_INFO("the job is running!\n");
        return SANE_STATUS_GOOD;
    }
    if (!send_code(handle, CommandCode::Get_Scanner_Parameter).ok()) {
        DBG_ERR("Sent Set_Scanner_Parameter cmd failed\n");
        return SANE_STATUS_IO_ERROR;
    }
    bool usb = link_of(handle) == kLinkUsb;
    bool answered = false;
    while (reads_left > 0) {
        --reads_left;
        if (usb) {
            set_timeout(handle, kReadTimeout, kUsbJobReplyMs);
            reads_left = 0;
        }
        Result<int> result = read(handle, reply, sizeof reply);
        if (!result.ok()) {
            DBG_ERR("Get scanner status failed\n");
            DBG_INFO("check status return %d\n", result.value());
            continue;
        }
        if (decode_job_reply(reply) == kBusyJobId) {
            DBG_ERR("There is some one running job!!\n");
            return SANE_STATUS_DEVICE_BUSY;
        }
        if (usb) set_timeout(handle, kReadTimeout, kUsbReadMs);
        answered = true;
        break;
    }
    if (!answered) return SANE_STATUS_IO_ERROR;
    handle->scan.JobID = decode_job_reply(reply);
    handle->scan.job_running = 1;
    // The scanner ejects a sheet half read when the job that fed it ends,
    // so a new job always begins with a front side, however the last one
    // ended.
    handle->scan.ardf_page_count = -1;
    return SANE_STATUS_GOOD;
}

SANE_Status yvScanFinish(SaneLayerDevice* handle) {
    DBG_INFO("Run into yvScanFinish\n");
    Result<int> result = device_io::send_job_command(handle, CommandCode::Set_Scanning_finish);
    if (!result.ok()) {
        DBG_ERR("Sent cmd finishscan fail\n");
        return result.status();
    }
    DBG_INFO("Sent cmd finishscan return %d\n", result.value());
    handle->scan.page.scan_status = SANE_STATUS_EOF;
    handle->scan.page.clear(kReaderFetching);
    handle->scan.scan_finished = 1;
    handle->page_whole_on_link = true;
    return SANE_STATUS_GOOD;
}

SANE_Status yvCancelScan(SaneLayerDevice* handle) {
    DBG_INFO("Run into Cancel Scan\n");
    if (handle->scan.scan_finished == 1) return SANE_STATUS_EOF;
    Result<int> result = device_io::send_job_command(handle, CommandCode::Set_Cancel_scan);
    if (result.ok()) return SANE_STATUS_GOOD;
    DBG_INFO("Sent cmd cancelscan fail--return %d\n", result.value());
    return result.status();
}

// No thread of the job is left when the device closes: the page ends
// before the close command goes out, and the job's rings go with the job.
SANE_Status yvCloseJob(SaneLayerDevice* handle) {
    Scan& scan = handle->scan;
    if (scan.job_running == 0) return SANE_STATUS_GOOD;
    DBG_INFO("Run into Close job\n");
    // An even count is a front whose back was never started.
    if (int32_t side = scan.ardf_page_count; side >= 0 && side % 2 == 0)
        DBG_INFO("The job ends before the back of page %d: the scanner ejects that sheet\n",
                 side + 1);
    end_page(handle, PageEnd::finish, &kCloseJobJoin);
    if (handle->device_opened == 0) yvOpenDevice(handle);
    Result<int> result = device_io::send_job_command(handle, CommandCode::Set_Close_job);
    if (!result.ok()) result = resend_close_job_on_fresh_link(handle);
    if (!result.ok()) {
        DBG_ERR("Sent cmd CloseJob fail--return %d\n", result.value());
        yvCloseDevice(handle);
        scan.job_running = 0;
        end_job(handle);
        release_scanner_when_idle(handle);
        return result.status();
    }
    // The scanner needs a moment to end the job before the link goes.
    std::this_thread::sleep_for(kCloseSettle);
    if (handle->device_opened == 1) yvCloseDevice(handle);
    scan.job_running = 0;
    end_job(handle);
    release_scanner_when_idle(handle);
    DBG_INFO("Exit Close job\n");
    return SANE_STATUS_GOOD;
}

SANE_Status yvReset(SaneLayerDevice* handle) {
    DBG_INFO("Run into Reset\n");
    Result<int> result = device_io::send_code(handle, CommandCode::Reset);
    if (result.ok()) return SANE_STATUS_GOOD;
    DBG_ERR("Sent cmd Reset fail--return %d\n", result.value());
    return result.status();
}

}  // namespace velmo

extern "C" SANE_Status yvReset(SANE_Handle handle) noexcept {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    return velmo::yvReset(static_cast<velmo::SaneLayerDevice*>(handle));
}
