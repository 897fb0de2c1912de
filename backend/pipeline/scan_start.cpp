// Starting a page: the start command, the pipeline's start values and the
// two threads, the read thread first.
#include "backend/pipeline/scan_start.h"

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/protocol/device_io.h"
#include "backend/protocol/job_control.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

void reset_semaphore(Semaphore& semaphore, const char* warning) {
    if (!semaphore.reset()) DBG_WARN("%s", warning);
}

void reset_semaphores(SaneLayerDevice* handle) {
    handle->scan.g_is_transfer = 0;
    reset_semaphore(handle->rawdata_sem, "Semaphore \"rawdata_sem\" initialization failed\n");
    reset_semaphore(handle->image_sem, "Semaphore \"image_sem\" initialization failed\n");
    reset_semaphore(handle->image_processing_sem,
                    "Semaphore \"image_processing_sem\" initialization failed\n");
    reset_semaphore(handle->transfer_finish_sem,
                    "Semaphore \"transfer_finish_sem\" initialization failed\n");
    reset_semaphore(handle->re_rawdata_sem, "Semaphore \"re_rawdata_sem\" initialization failed\n");
}

void set_start_values(SaneLayerDevice* handle) {
    handle->rawdata_start = 0;
    handle->rawdata_end = -1;
    handle->image_block_count = 0;
    handle->reading = 1;
    handle->scan_status = 0;
    handle->rawdata_wake = -1;
    handle->process_error = 0;
    handle->processing = 1;
    handle->image_produce = 0;
    handle->image_read = 0;
    handle->imagedata_start = 0;
    handle->imagedata_end = -1;
    handle->image_wake = -1;
    handle->rawdata_wait = -1;
    handle->stop_requested = 0;
    handle->scan.image_gone = false;
    // A cancel that came while the page was laid out stays.
    change_phase(handle->scan,
                 {ScanPhase::idle, ScanPhase::starting, ScanPhase::processing_done,
                  ScanPhase::delivered, ScanPhase::failed, ScanPhase::staged},
                 ScanPhase::reading);
}

}  // namespace

SANE_Status yvStartScan(SaneLayerDevice* handle) {
    DBG_INFO("Run into yvStart scan\n");
    if (!device_io::send_job_command(handle, CommandCode::Scanner_Start_Scan).ok()) {
        DBG_ERR("Sent cmd startscan fail\n");
        return SANE_STATUS_IO_ERROR;
    }
    handle->scan.g_ScanFinished = 0;
    reset_semaphores(handle);
    set_start_values(handle);
    if (!handle->read_thread.start(ReadData, handle)) {
        DBG_ERR("Create the ReadData pthread fail\n");
        return SANE_STATUS_INVAL;
    }
    if (!handle->process_thread.start(ProcessImage, handle)) {
        DBG_ERR("Create the ProcessImage pthread fail\n");
        return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

}  // namespace velmo
