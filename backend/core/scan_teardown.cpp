#include "backend/core/scan_teardown.h"

#include "backend/core/log_source.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

void request_stop(SaneLayerDevice* handle) {
    handle->stop_requested = 1;
    // One post each wakes whichever wait a thread is in; a thread that was
    // not waiting sees the request before its next wait.
    handle->rawdata_sem.post();
    handle->re_rawdata_sem.post();
    handle->image_sem.post();
    handle->image_processing_sem.post();
    handle->transfer_finish_sem.post();
}

void join(ScanThread& thread, const LogLine& waiting, const LogLine& finished) {
    if (!thread.running()) return;
    if (!waiting.empty()) DBG_INFO("%s", waiting.c_str());
    thread.join();
    if (!finished.empty()) DBG_INFO("%s", finished.c_str());
}

}  // namespace

void end_page(SaneLayerDevice* handle, PageEnd how, const JoinLog* log) {
    const JoinLog quiet{};
    if (log == nullptr) log = &quiet;
    const bool threads = handle->read_thread.running() || handle->process_thread.running();
    if (how == PageEnd::stop && threads) request_stop(handle);
    // The read thread first: it is the one that waits for the processing
    // thread.
    join(handle->read_thread, log->read_waiting, log->read_finished);
    join(handle->process_thread, log->process_waiting, log->process_finished);
    Scan& scan = handle->scan;
    scan.page_tables = {};
    handle->rawdata_lines = nullptr;
    handle->image_lines = nullptr;
    scan.g_image_line_offset = 0;
    scan.g_image_reachable_lines = 0;
    scan.g_is_transfer = 0;
    // No thread waits on them now; stale posts must not reach the next page.
    handle->rawdata_sem.reset();
    handle->re_rawdata_sem.reset();
    handle->image_sem.reset();
    handle->image_processing_sem.reset();
    handle->transfer_finish_sem.reset();
    handle->stop_requested = 0;
    // A cancelled page answers CANCELLED until the next start.
    change_phase(scan,
                 {ScanPhase::starting, ScanPhase::reading, ScanPhase::processing_done,
                  ScanPhase::delivered, ScanPhase::failed},
                 ScanPhase::idle);
    // A page ended by a stop is forgotten; one that finished keeps its
    // answer for the delivery calls after it.
    if (how == PageEnd::stop) scan.image_gone = false;
}

void end_job(SaneLayerDevice* handle) {
    end_page(handle, PageEnd::stop);
    Scan& scan = handle->scan;
    scan.g_RawData.release();
    scan.g_ProcessImage.release();
    scan.g_BWRow.reset();
    scan.bw_row_capacity = 0;
    scan.g_bw_candidate_row.reset();
    scan.bw_candidate_capacity = 0;
}

}  // namespace velmo
