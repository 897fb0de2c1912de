// sane_start, sane_read, sane_cancel and the cancel protocol.
#include <unistd.h>

#include <ctime>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/device/device_handles.h"
#include "backend/feeder/feeder_read.h"
#include "backend/feeder/memory_judgement.h"
#include "backend/feeder/page_files.h"
#include "backend/feeder/side_cleanup.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/pipeline/scan_start.h"
#include "backend/protocol/device_status.h"
#include "backend/protocol/job_control.h"
#include "backend/protocol/parameter_block.h"
#include "backend/protocol/scan_geometry.h"
#include "backend/sane/cancel.h"
#include "backend/sane/entry_points.h"
#include "backend/sane/return_status.h"
#include "log/debug_log.h"

using namespace velmo;

namespace {

constexpr const char* kLogSource = log_source::kBrisa;
constexpr int kBusyTries = 30;
constexpr useconds_t kBusyPauseUs = 300000;
constexpr int kStatusTries = 6;

void log_time() {
    DBG_INFO("time now is %ld\n", static_cast<long>(std::time(nullptr)));
}

// Marks a sane_start or sane_read running on the handle for its whole call.
class CallInProgress {
  public:
    explicit CallInProgress(SaneLayerDevice* device) : device_(device) {
        device_->calls_in_progress.fetch_add(1);
    }
    ~CallInProgress() { device_->calls_in_progress.fetch_sub(1); }
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

  private:
    SaneLayerDevice* device_;
};

// The signal path of sane_cancel: it interrupts a sane_start or sane_read
// of the handle (a signal handler, as scanimage cancels on SIGINT, or
// another thread), so it may run where stdio, the transport and the
// allocator must not be entered, and it must not join threads the
// interrupted call waits for. It sets atomic flags only; the cancel
// command, the job close and the page file are left to the interrupted
// call or the next one on the front end's thread.
void cancel_interrupting(SaneLayerDevice* device) {
    Scan& scan = device->scan;
    const bool reading = device->reading.load() == 1;
    int32_t work = kDeferredPageFileClose;
    if (reading) work |= kDeferredCancelCommand;
    if (reading || device->processing.load() == 1) device->scan_status = SANE_STATUS_CANCELLED;
    // The work is published before the cancel that makes a thread look
    // for it.
    scan.cancel_deferred.fetch_or(work);
    scan.g_NormalCancelCalling = 1;
    cancel_phase(scan, PhaseLog::quiet);
}

// Closes the job and ends the batch's page count.
void close_job(SaneLayerDevice* device) {
    yvCloseJob(device);
    // Without a job nothing above ended the page: its threads are stopped
    // here, and what the job kept goes.
    end_job(device);
    device->scan.g_ARDFScanningCount = -1;
}

// Waits while a network scanner reports busy; after the last busy answer
// the start goes on as if it were ready.
SANE_Status wait_while_busy(SaneLayerDevice* device) {
    for (int i = 0; i < kBusyTries; ++i) {
        SANE_Status result = yvUDPCheckBusy(device);
        if (result == SANE_STATUS_GOOD) break;
        if (result != SANE_STATUS_DEVICE_BUSY) return result;
        usleep(kBusyPauseUs);
    }
    return SANE_STATUS_GOOD;
}

// An I/O error of the status query is tried again at once, up to six calls.
SANE_Status check_status(SaneLayerDevice* device) {
    for (int attempt = 1;; ++attempt) {
        SANE_Status result = yvCheckDeviceStatus(device);
        if (result == SANE_STATUS_GOOD) return result;
        if (result == SANE_STATUS_IO_ERROR && attempt < kStatusTries) {
            DBG_INFO("yvCheckDeviceStatus SANE_STATUS_IO_ERROR\n");
            continue;
        }
        DBG_ERR("yvCheckDeviceStatus failed status=%d\n", result);
        return result;
    }
}

SANE_Status start(SaneLayerDevice* device) {
    DBG_INFO("Enter sane_start!\n");
    change_phase(device->scan,
                 {ScanPhase::idle, ScanPhase::processing_done, ScanPhase::delivered,
                  ScanPhase::cancelled, ScanPhase::failed, ScanPhase::staged},
                 ScanPhase::starting);
    device->scan_status = SANE_STATUS_GOOD;
    if (device->read_thread) DBG_INFO("Wait ......... ReadData Thread\n");
    if (device->process_thread) DBG_INFO("Wait ......... Process Thread\n");
    end_page(device, PageEnd::stop);
    if (device->device_opened == 1) yvCloseDevice(device);
    ARDF_RemoveTmpFile(device->scan.page_files);

    if (device->scan.g_JobRunning == 0) {
        if (SANE_Status busy = wait_while_busy(device); busy != SANE_STATUS_GOOD) return busy;
    }
    if (SANE_Status result = yvOpenDevice(device); result != SANE_STATUS_GOOD) {
        DBG_ERR("Open device failed\n");
        return result;
    }
    device->device_opened = 1;
    if (SANE_Status result = check_status(device); result != SANE_STATUS_GOOD) return result;

    DBG_INFO("-------------- Device is ready ----------------\n");
    yvSetParameters(device);
    if (SANE_Status result = yvJudgeScanParameters(device); result != SANE_STATUS_GOOD) {
        DBG_ERR("Parameters setting are invalid\n");
        return result;
    }
    if (SANE_Status result = yvGetJobID(device); result != SANE_STATUS_GOOD) {
        DBG_INFO("yvGetJobID failed!\n");
        return result;
    }
    if (SANE_Status result = yvSendParameters(device); result != SANE_STATUS_GOOD) return result;
    if (SANE_Status result = JudgeSystemMemory(device); result != SANE_STATUS_GOOD) {
        DBG_INFO("---------------JudgeSystemMeMory-------------\n");
        return result;
    }
    DBG_INFO("--------------Send parameters success-----------\n");
    device->scan.reader_finishes_page = reader_finishes_page(device);
    if (SANE_Status result = yvStartScan(device); result != SANE_STATUS_GOOD) return result;

    DBG_INFO("--------------Sent scan cmd success----------\n");
    ARDF_SetCount(device);
    CloseTmpFile(device->scan.page_files);
    device->scan.g_NormalCancelCalling = 0;
    device->scan.g_RotaEnd = 0;
    return SANE_STATUS_GOOD;
}

// With clean-up on, sane_start returns once the side is in and cleaned; a
// side the clean-up leaves out as blank is ended like a delivered one, and
// the job goes on to its next side (NO_DOCS when the feeder has none).
SANE_Status start_side(SaneLayerDevice* device) {
    for (;;) {
        SANE_Status result = start(device);
        if (result != SANE_STATUS_GOOD || !side_is_cleaned(device)) return result;
        bool skipped = false;
        result = stage_cleaned_side(device, &skipped);
        if (result != SANE_STATUS_GOOD || !skipped) return result;
    }
}

}  // namespace

namespace velmo {

void settle_deferred_cancel(SaneLayerDevice* device) {
    const int32_t work = device->scan.cancel_deferred.exchange(0);
    if (work == 0) return;
    DBG_INFO("sane_read is running: the job is closed by the next sane_cancel\n");
    if ((work & kDeferredCancelCommand) != 0) {
        DBG_INFO("Cancel the scanning!\n");
        yvCancelScan(device);
    }
    if ((work & kDeferredPageFileClose) != 0) close_page_file_from_cancel(device->scan.page_files);
}

void Cancel_Scanning(SaneLayerDevice* device) {
    if (device->device_opened == 0) yvOpenDevice(device);
    if (device->reading.load() == 1) {
        DBG_INFO("Cancel the scanning!\n");
        yvCancelScan(device);
        usleep(100);
    }
    cancel_phase(device->scan);
    device->scan_status = SANE_STATUS_CANCELLED;
    usleep(100);
}

}  // namespace velmo

extern "C" {

SANE_Status sane_velmo_start(SANE_Handle handle) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr) return SANE_STATUS_INVAL;
    CallInProgress call(device);
    SANE_Status result = start_side(device);
    settle_deferred_cancel(device);
    return return_status(device, result);
}

SANE_Status sane_velmo_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                            SANE_Int* length) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr) return SANE_STATUS_INVAL;
    CallInProgress call(device);
    SANE_Status result = ARDF_yvGetImage(device, data, max_length, length);
    settle_deferred_cancel(device);
    return return_status(device, result);
}

// The first call after a start ends the page (and in Portrait the job); a
// second call, or one after return_status reported CANCELLED, closes the job.
void sane_velmo_cancel(SANE_Handle handle) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr) return;
    if (device->calls_in_progress.load() > 0) {
        cancel_interrupting(device);
        return;
    }
    settle_deferred_cancel(device);
    bool turned = page_source(device).landscape;
    DBG_INFO("Run into sane_cancel\n");
    log_time();
    std::atomic<int32_t>& close_next = device->scan.g_NormalCancelCalling;
    if (close_next == 1) {
        close_next = 0;
        close_job(device);
    } else {
        close_next = 1;
        if (device->reading.load() == 1) {
            Cancel_Scanning(device);
            device->reading = 0;
        } else {
            cancel_phase(device->scan);
            if (device->processing.load() == 1) device->scan_status = SANE_STATUS_CANCELLED;
            if (!turned) {
                close_job(device);
            } else if (yvCancelScan(device) == SANE_STATUS_EOF) {
                // The job ends here, and with it the batch: the next one
                // must not count on from this batch's last side.
                close_job(device);
                usleep(100);
            }
        }
    }
    close_page_file_from_cancel(device->scan.page_files);
    DBG_INFO("Exit from sane_cancel!\n");
}

}  // extern "C"
