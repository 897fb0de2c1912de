// The processing thread: owns the image ring, runs the producer that fits
// the scan, and keeps the ring until the front end has taken the image.
#include <ctime>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/imaging/scaling.h"
#include "backend/pipeline/pipeline_buffers.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/pipeline/pipeline_wait.h"
#include "backend/pipeline/producers.h"
#include "backend/pipeline/ring_sizes.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kProcessImage;
// How often the end of a copy in progress is looked for.
constexpr timespec kTransferPoll{0, 200000};

// Processing fails before a line is made.
void fail_processing(SaneLayerDevice* handle) {
    change_phase(handle->scan, {ScanPhase::reading}, ScanPhase::failed);
    handle->scan.page.process_error = 1;
    handle->scan.page.processing = 0;
    handle->scan.page.image_sem.post();
}

// The column tables live for the page's processing only: built here, freed
// when the producer is done with them.
void run_producer(SaneLayerDevice* handle) {
    const bool bw = handle->scan.page.plan.scanparams.DataType == 0;
    const RowGeometry geometry = row_geometry(*handle);
    ScaleTables tables;
    switch (handle->scan.page.plan.scale_type) {
        case SCALE_NONE:
            DBG_INFO("ScaleType is NONE\n");
            if (!bw) {
                ScaleNONE_Gray_RGB(handle);
            } else {
                DBG_INFO(" Black/White \n");
                ScaleNONE_BW(handle, geometry);
            }
            break;
        case SCALE_DOWNSCALE:
            DBG_INFO("ScaleType is DOWNSCALE\n");
            if (FillDeleteTable(tables, geometry) == 0) {
                fail_processing(handle);
            } else if (!bw) {
                ScaleDOWN_Gray_RGB(handle, geometry, tables);
            } else {
                ScaleDOWN_BW(handle, geometry, tables);
            }
            break;
        case SCALE_UPSCALE:
            DBG_INFO("ScaleType is UPSCALE\n");
            if (FillInsertTable(tables, geometry) == 0) {
                fail_processing(handle);
            } else {
                ScaleUP(handle, geometry, tables);
            }
            break;
        default:
            break;
    }
}

// Every end of scaling wakes the reader's final wait and a waiting reader
// or delivery call.
void signal_end_of_scaling(SaneLayerDevice* handle) {
    change_phase(handle->scan, {ScanPhase::reading},
                 handle->scan.page.process_error.load() == 0 ? ScanPhase::processing_done
                                                             : ScanPhase::failed);
    handle->scan.page.image_processing_sem.post();
    handle->scan.page.re_rawdata_sem.post();
    int32_t running = 1;
    if (handle->scan.page.processing.compare_exchange_strong(running, 0))
        handle->scan.page.image_sem.post();
    if (handle->scan.page.process_error.load() == 1) handle->scan.page.re_rawdata_sem.post();
}

// The image lives until the delivery call has taken its last bytes, or the
// scan was cancelled. A copy in progress is never cut short: the delivery
// call marks g_is_transfer before it looks at `cancelled`, and a cancel is
// only trusted when no copy is marked after it was seen.
bool wait_while_copying(const SaneLayerDevice* handle) {
    while (handle->scan.page.g_is_transfer.load() == 1) {
        if (stop_requested(handle)) return false;
        nanosleep(&kTransferPoll, nullptr);
    }
    return true;
}

void wait_until_delivered(SaneLayerDevice* handle) {
    for (;;) {
        if (!wait_while_copying(handle)) return;
        if (!handle->cancelled()) {
            DBG_INFO("Wait for data transfer finished semphore!\n");
            wait_posted(handle, handle->scan.page.transfer_finish_sem, EndsOnCancel::yes);
            if (!handle->cancelled()) return;
            continue;
        }
        if (handle->scan.page.g_is_transfer.load() == 0) return;
    }
}

void process(SaneLayerDevice* handle) {
    const uint32_t ring_lines = image_ring_lines(*handle, g_image_mem_limit);
    handle->scan.page.image_block_count = static_cast<int32_t>(ring_lines);
    handle->scan.page.g_image_reachable_lines = image_reachable_lines(*handle, ring_lines);
    DBG_INFO("Run into process image\n");
    DBG_INFO("-----------Image parameter -----------\n");
    DBG_INFO("Height: %d (lines)\n", handle->scan.page.plan.scanparams.Lines);
    DBG_INFO("Image block count: %d\n", ring_lines);

    if (!allocate_image_ring(handle, ring_lines)) {
        DBG_ERR("Allocate memory failed before processing data\n");
        handle->scan.page.scan_status = SANE_STATUS_NO_MEM;
        fail_processing(handle);
        free_image_ring(handle);
        handle->scan.page.image_processing_sem.post();
        handle->scan.page.re_rawdata_sem.post();
        return;
    }
    run_producer(handle);
    signal_end_of_scaling(handle);
    wait_until_delivered(handle);

    DBG_INFO("g_ProcessImage [%p]\n", static_cast<void*>(handle->scan.g_ProcessImage.bytes.get()));
    free_image_ring(handle);
    DBG_INFO("Exit process image\n");
    DBG_INFO("Image data left: %d\n", handle->scan.page.image_produce.load());
    DBG_INFO("Rawdata start: %d,  end: %d\n", handle->scan.page.rawdata_start.load(),
             handle->scan.page.rawdata_end.load());
    DBG_INFO("Imagedata start: %d, end: %d\n", handle->scan.page.imagedata_start.load(),
             handle->scan.page.imagedata_end.load());
}

}  // namespace

void* ProcessImage(void* handle) {
    process(static_cast<SaneLayerDevice*>(handle));
    return nullptr;
}

}  // namespace velmo
