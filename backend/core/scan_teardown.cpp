#include "backend/core/scan_teardown.h"

#include "backend/core/log_source.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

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
    Page& page = handle->scan.page;
    const bool threads = page.read_thread.running() || page.process_thread.running();
    // Every blocking point of the threads looks at the request, and the
    // flag's change wakes whichever wait a thread is in.
    if (how == PageEnd::stop && threads) page.set(kStopRequested);
    // The read thread first: it is the one that waits for the processing
    // thread.
    join(page.read_thread, log->read_waiting, log->read_finished);
    join(page.process_thread, log->process_waiting, log->process_finished);
    page.plan.page_tables = {};
    page.rawdata_lines = nullptr;
    page.image_lines = nullptr;
    page.line_offset = 0;
    page.reachable_lines = 0;
    // A page ended by a stop is forgotten; one that finished keeps its
    // answer (kImageGone, scan_status) for the delivery calls after it.
    page.reset_flags(how == PageEnd::stop ? 0u : page.state.load() & kImageGone);
    // A cancelled page answers CANCELLED until the next start.
    change_phase(handle->scan,
                 {ScanPhase::starting, ScanPhase::reading, ScanPhase::processing_done,
                  ScanPhase::delivered, ScanPhase::failed},
                 ScanPhase::idle);
}

void end_job(SaneLayerDevice* handle) {
    end_page(handle, PageEnd::stop);
    Scan& scan = handle->scan;
    scan.raw_ring.release();
    scan.image_ring.release();
    scan.bw_row.reset();
    scan.bw_row_capacity = 0;
    scan.bw_candidate_row.reset();
    scan.bw_candidate_capacity = 0;
}

}  // namespace velmo
