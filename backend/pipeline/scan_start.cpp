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

// Starts a page by sending the start command, resetting the page's counters and phase, and then
// launching the reader and the producer. The reset has to come before either thread runs, because
// both work on these values. If the command cannot be sent, nothing in the page state has changed
// yet.
constexpr const char* kLogSource = log_source::kSanei;

void set_start_values(SaneLayerDevice* handle) {
    Page& page = handle->scan.page;
    // Bytes in one raw device line: 2550 pixels at 3 bytes each give 7650.
    page.plan.dev_line_len = page.plan.dev_params.WidthPixels * page.plan.dev_pixel_bytes;
    page.rawdata_start = 0;
    // The end is the index of the last finished line, so a start of 0 with an end of -1 means an
    // empty ring; the first line brings the end to 0. The image ring below follows the same rule.
    page.rawdata_end = -1;
    page.image_block_count = 0;
    page.scan_status = 0;
    page.process_error = 0;
    page.image_produce = 0;
    page.image_read = 0;
    page.imagedata_start = 0;
    page.imagedata_end = -1;
    page.reset_flags(kReaderFetching | kProducing);
    // A cancel that came while the page was laid out stays.
    change_phase(
        handle->scan,
        {ScanPhase::idle, ScanPhase::starting, ScanPhase::processing_done, ScanPhase::delivered,
         ScanPhase::failed, ScanPhase::staged, ScanPhase::staged_blank, ScanPhase::staged_lost},
        ScanPhase::reading);
}

}  // namespace

SANE_Status yvStartScan(SaneLayerDevice* handle) {
    DBG_INFO("Run into yvStart scan\n");
    if (!device_io::send_job_command(handle, CommandCode::Scanner_Start_Scan).ok()) {
        DBG_ERR("Sent cmd startscan fail\n");
        return SANE_STATUS_IO_ERROR;
    }
    handle->scan.scan_finished = 0;
    set_start_values(handle);
    if (!handle->scan.page.read_thread.start(ReadData, handle)) {
        DBG_ERR("Create the ReadData pthread fail\n");
        return SANE_STATUS_INVAL;
    }
    if (!handle->scan.page.process_thread.start(ProcessImage, handle)) {
        DBG_ERR("Create the ProcessImage pthread fail\n");
        return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

}  // namespace velmo
