// The processing thread: owns the image ring, runs the producer that fits
// the scan, and keeps the ring until the front end has taken the image.
#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/imaging/scaling.h"
#include "backend/pipeline/pipeline_buffers.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/pipeline/producers.h"
#include "backend/pipeline/ring_sizes.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

// Processing fails before a line is made.
void fail_processing(SaneLayerDevice* handle) {
    change_phase(handle->scan, {ScanPhase::reading}, ScanPhase::failed);
    handle->scan.page.process_error = 1;
    handle->scan.page.clear(kProducing);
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
    Page& page = handle->scan.page;
    change_phase(handle->scan, {ScanPhase::reading},
                 page.process_error.load() == 0 ? ScanPhase::processing_done : ScanPhase::failed);
    page.clear(kProducing);
}

// The image lives until the delivery call has taken its last bytes, or the
// scan was cancelled or stopped. The ring's memory stays with the job, so a
// delivery copy still running after a cancel never loses it.
void wait_until_delivered(SaneLayerDevice* handle) {
    Page& page = handle->scan.page;
    auto over = [&] {
        return page.has(kImageTaken) || handle->cancelled() || page.stop_requested();
    };
    if (handle->cancelled() || page.stop_requested()) return;
    DBG_INFO("Wait for data transfer finished semphore!\n");
    page.room_wake.wait(0, over);
}

void process(SaneLayerDevice* handle) {
    const uint32_t ring_lines = image_ring_lines(*handle, g_image_mem_limit);
    handle->scan.page.image_block_count = static_cast<int32_t>(ring_lines);
    handle->scan.page.reachable_lines = image_reachable_lines(*handle, ring_lines);
    DBG_INFO("Run into process image\n");
    DBG_INFO("-----------Image parameter -----------\n");
    DBG_INFO("Height: %d (lines)\n", handle->scan.page.plan.scanparams.Lines);
    DBG_INFO("Image block count: %d\n", ring_lines);

    if (allocate_image_ring(handle, ring_lines) != SANE_STATUS_GOOD) {
        DBG_ERR("Allocate memory failed before processing data\n");
        handle->scan.page.scan_status = SANE_STATUS_NO_MEM;
        fail_processing(handle);
        free_image_ring(handle);
        return;
    }
    run_producer(handle);
    signal_end_of_scaling(handle);
    wait_until_delivered(handle);

    DBG_INFO("g_ProcessImage [%p]\n", static_cast<void*>(handle->scan.image_ring.bytes.get()));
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
