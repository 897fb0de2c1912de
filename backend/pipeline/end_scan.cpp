#include "backend/core/backend_state.h"
#include "backend/imaging/scaling.h"
#include "backend/pipeline/pipeline_buffers.h"
#include "backend/pipeline/pipeline_threads.h"

namespace velmo {

void stop_pipeline_thread(SaneLayerDevice* handle, ScanThread& thread) {
    if (!thread.running()) return;
    handle->stop_requested = 1;
    // One post each wakes whichever wait the thread is in; a thread that
    // was not waiting sees the request before its next wait.
    handle->rawdata_sem.post();
    handle->re_rawdata_sem.post();
    handle->image_sem.post();
    handle->image_processing_sem.post();
    handle->transfer_finish_sem.post();
    thread.join();
}

void end_scan(SaneLayerDevice* handle) {
    // The read thread first: a reader never joins, but it is the one that
    // waits for the processing thread.
    stop_pipeline_thread(handle, handle->read_thread);
    stop_pipeline_thread(handle, handle->process_thread);
    free_raw_ring(handle);
    forget_image(handle);
    free_scale_tables();
    g_image_line_offset = 0;
    g_image_reachable_lines = 0;
    g_is_transfer = 0;
    // No thread waits on them now; stale posts of the stop must not reach
    // the next scan.
    handle->rawdata_sem.reset();
    handle->re_rawdata_sem.reset();
    handle->image_sem.reset();
    handle->image_processing_sem.reset();
    handle->transfer_finish_sem.reset();
    handle->stop_requested = 0;
}

}  // namespace velmo
