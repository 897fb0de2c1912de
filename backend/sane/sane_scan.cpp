// sane_start, sane_read, sane_cancel and the cancel protocol.
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/device/device_handles.h"
#include "backend/device/scanner_holders.h"
#include "backend/feeder/feeder_read.h"
#include "backend/feeder/memory_judgement.h"
#include "backend/feeder/page_files.h"
#include "backend/feeder/side_cleanup.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/pipeline/scan_start.h"
#include "backend/protocol/device_status.h"
#include "backend/protocol/job_control.h"
#include "backend/protocol/page_reconnect.h"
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
constexpr std::chrono::milliseconds kBusyPause{300};
constexpr int kStatusTries = 6;

void log_time() {
    DBG_INFO("time now is %ld\n", static_cast<long>(std::time(nullptr)));
}

// Holds the handle for a start, a read or a full cancel for the whole call.
class HeldCall {
  public:
    HeldCall(SaneLayerDevice* device, FrontEndCall call)
        : device_(device), held_(device->call_gate.enter(call)) {}
    ~HeldCall() {
        if (held_) device_->call_gate.leave();
    }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

  private:
    SaneLayerDevice* device_;
    bool held_;
};

// The signal path of sane_cancel: it interrupts a call that holds the
// handle (a signal handler, as scanimage cancels on SIGINT, or another
// thread), so it may run where stdio, the transport and the allocator must
// not be entered, and it must not join threads the interrupted call waits
// for. It stores atomics and posts the start's wake only; the cancel
// command, the job close and the page file are left to the interrupted
// call or the next one on the front end's thread. A cancel or close in
// progress ends the page anyway: then the cancel is only counted.
void cancel_interrupting(SaneLayerDevice* device, FrontEndCall held_by) {
    Scan& scan = device->scan;
    if (held_by == FrontEndCall::start || held_by == FrontEndCall::read) {
        const bool reading = device->scan.page.reading();
        int32_t work = kDeferredPageFileClose;
        if (reading) work |= kDeferredCancelCommand;
        if (reading || device->scan.page.processing()) {
            device->scan.page.scan_status = SANE_STATUS_CANCELLED;
        }
        // The work is published before the cancel that makes a thread look
        // for it.
        scan.cancel_deferred.fetch_or(work);
        scan.next_cancel_closes_job = 1;
    }
    cancel_phase(scan, PhaseLog::quiet);
    device->call_gate.note_cancel();
}

// Closes the job and ends the batch's page count.
void close_job(SaneLayerDevice* device) {
    yvCloseJob(device);
    // Without a job nothing above ended the page: its threads are stopped
    // here, and what the job kept goes.
    end_job(device);
    device->scan.ardf_page_count = -1;
}

// Whether a cancel came on the signal path since the call's entry.
bool cancel_came(SaneLayerDevice* device, uint32_t cancels_at_entry) {
    return device->call_gate.cancels() != cancels_at_entry;
}

// Waits while a network scanner reports busy; after the last busy answer
// the start goes on as if it were ready. A cancel ends the wait at once.
SANE_Status wait_while_busy(SaneLayerDevice* device, uint32_t cancels_at_entry) {
    for (int i = 0; i < kBusyTries; ++i) {
        SANE_Status result = yvUDPCheckBusy(device);
        if (result == SANE_STATUS_GOOD) break;
        if (result != SANE_STATUS_DEVICE_BUSY) return result;
        device->call_gate.pause(kBusyPause);
        if (cancel_came(device, cancels_at_entry)) break;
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

// A cancel before the start command: the scanner starts nothing. A job
// this start requested, or the feeder job whose next page it was, is
// closed here, once; the front end's next sane_cancel finds nothing to do.
SANE_Status cancelled_before_start(SaneLayerDevice* device) {
    DBG_INFO("sane_start is cancelled before the scanner started\n");
    cancel_phase(device->scan);
    if (device->scan.job_running == 1) close_job(device);
    return SANE_STATUS_CANCELLED;
}

SANE_Status start(SaneLayerDevice* device, uint32_t cancels_at_entry) {
    DBG_INFO("Enter sane_start!\n");
    // Another handle's scan holds the scanner: neither it nor the
    // connection is touched, and the front end hears so at once.
    if (!hold_scanner(device)) return SANE_STATUS_DEVICE_BUSY;
    change_phase(
        device->scan,
        {ScanPhase::idle, ScanPhase::processing_done, ScanPhase::delivered, ScanPhase::cancelled,
         ScanPhase::failed, ScanPhase::staged, ScanPhase::staged_blank, ScanPhase::staged_lost},
        ScanPhase::starting);
    device->scan.page.scan_status = SANE_STATUS_GOOD;
    if (device->scan.page.read_thread) DBG_INFO("Wait ......... ReadData Thread\n");
    if (device->scan.page.process_thread) DBG_INFO("Wait ......... Process Thread\n");
    end_page(device, PageEnd::stop);
    const uint64_t clear_silence = device->device_opened == 1 ? close_before_next_page(device) : 0;
    ARDF_RemoveTmpFile(device->scan.page_files);
    const auto cancelled = [&] { return cancel_came(device, cancels_at_entry); };

    if (device->scan.job_running == 0) {
        if (SANE_Status busy = wait_while_busy(device, cancels_at_entry);
            busy != SANE_STATUS_GOOD) {
            return busy;
        }
    }
    if (cancelled()) return cancelled_before_start(device);
    if (SANE_Status result = yvOpenDevice(device, clear_silence); result != SANE_STATUS_GOOD) {
        DBG_ERR("Open device failed\n");
        return result;
    }
    device->device_opened = 1;
    if (SANE_Status result = check_status(device); result != SANE_STATUS_GOOD) return result;
    if (cancelled()) return cancelled_before_start(device);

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
    if (cancelled()) return cancelled_before_start(device);
    if (SANE_Status result = yvSendParameters(device); result != SANE_STATUS_GOOD) return result;
    if (SANE_Status result = JudgeSystemMemory(device); result != SANE_STATUS_GOOD) {
        DBG_INFO("---------------JudgeSystemMeMory-------------\n");
        return result;
    }
    DBG_INFO("--------------Send parameters success-----------\n");
    device->scan.page.plan.reader_finishes_page = reader_finishes_page(device);
    if (cancelled()) return cancelled_before_start(device);
    if (SANE_Status result = yvStartScan(device); result != SANE_STATUS_GOOD) return result;

    DBG_INFO("--------------Sent scan cmd success----------\n");
    ARDF_SetCount(device);
    CloseTmpFile(device->scan.page_files);
    device->scan.next_cancel_closes_job = 0;
    if (cancelled()) {
        // The scanner started: the cancel command follows as for a running
        // page (settle_deferred_cancel sends it once, also when the signal
        // path asked for it already), and the front end's next sane_cancel
        // closes the job once the reader has drained the device.
        device->scan.cancel_deferred.fetch_or(kDeferredCancelCommand);
        cancel_phase(device->scan);
        device->scan.page.scan_status = SANE_STATUS_CANCELLED;
    }
    return SANE_STATUS_GOOD;
}

// The full cancel, on a handle this call holds.
void cancel_holding(SaneLayerDevice* device) {
    settle_deferred_cancel(device);
    bool turned = page_source(device).landscape;
    DBG_INFO("Run into sane_cancel\n");
    log_time();
    std::atomic<int32_t>& close_next = device->scan.next_cancel_closes_job;
    if (close_next == 1) {
        close_next = 0;
        close_job(device);
    } else {
        close_next = 1;
        if (device->scan.page.reading()) {
            Cancel_Scanning(device);
            device->scan.page.clear(kReaderFetching);
        } else {
            cancel_phase(device->scan);
            if (device->scan.page.processing())
                device->scan.page.scan_status = SANE_STATUS_CANCELLED;
            if (!turned) {
                close_job(device);
            } else if (device->scan.job_running == 1 && yvCancelScan(device) == SANE_STATUS_EOF) {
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

// With clean-up on, sane_start returns once the side is in and cleaned; a
// side the clean-up leaves out as blank is ended like a delivered one, and
// the job goes on to its next side (NO_DOCS when the feeder has none).
SANE_Status start_side(SaneLayerDevice* device, uint32_t cancels_at_entry) {
    for (;;) {
        SANE_Status result = start(device, cancels_at_entry);
        if (result != SANE_STATUS_GOOD || !side_is_cleaned(device)) return result;
        Result<bool> skipped = stage_cleaned_side(device);
        if (!skipped.ok() || !skipped.value()) return skipped.status();
    }
}

}  // namespace

namespace velmo {

void settle_deferred_cancel(SaneLayerDevice* device) {
    const int32_t work = device->scan.cancel_deferred.exchange(0);
    if (work == 0) return;
    DBG_INFO("sane_read is running: the job is closed by the next sane_cancel\n");
    // A job closed meanwhile took the page with it: nothing is left to cancel.
    if ((work & kDeferredCancelCommand) != 0 && device->scan.job_running == 1) {
        DBG_INFO("Cancel the scanning!\n");
        yvCancelScan(device);
    }
    if ((work & kDeferredPageFileClose) != 0) close_page_file_from_cancel(device->scan.page_files);
}

void Cancel_Scanning(SaneLayerDevice* device) {
    if (device->device_opened == 0) yvOpenDevice(device);
    if (device->scan.page.reading()) {
        DBG_INFO("Cancel the scanning!\n");
        yvCancelScan(device);
        usleep(100);
    }
    cancel_phase(device->scan);
    device->scan.page.scan_status = SANE_STATUS_CANCELLED;
    usleep(100);
}

}  // namespace velmo

extern "C" {

SANE_Status sane_velmo_start(SANE_Handle handle) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr) return SANE_STATUS_INVAL;
    // Cancels counted before the gate opens for this start are its own
    // too: a cancel while it waited for another thread's cancel to end.
    device->call_gate.forget_wakes();
    const uint32_t cancels_at_entry = device->call_gate.cancels();
    HeldCall call(device, FrontEndCall::start);
    SANE_Status result = start_side(device, cancels_at_entry);
    if (result != SANE_STATUS_GOOD) release_scanner_when_idle(device);
    settle_deferred_cancel(device);
    return return_status(device, result);
}

SANE_Status sane_velmo_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                            SANE_Int* length) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr) return SANE_STATUS_INVAL;
    HeldCall call(device, FrontEndCall::read);
    SANE_Status result = ARDF_yvGetImage(device, data, max_length, length);
    settle_deferred_cancel(device);
    return return_status(device, result);
}

// The first call after a start ends the page (and in Portrait the job); a
// second call, or one after return_status reported CANCELLED, closes the job.
void sane_velmo_cancel(SANE_Handle handle) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr) return;
    if (!device->call_gate.try_enter(FrontEndCall::cancel)) {
        cancel_interrupting(device, device->call_gate.held_by());
        return;
    }
    cancel_holding(device);
    device->call_gate.leave();
}

}  // extern "C"
