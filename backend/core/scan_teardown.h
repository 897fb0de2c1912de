// The two teardown routines of a handle's scanning, each the only place
// that does its work. end_page ends the page's threads and returns the
// page's state to its start values; end_job also returns what the job kept
// for its pages (rings, helper rows). Front end's thread; never from a
// signal handler (they join threads).
#pragma once

#include "backend/core/handle.h"
#include "backend/core/log_line.h"

namespace velmo {

enum class PageEnd {
    // Wait for the threads to end by themselves: the page was delivered,
    // or cancelled and the reader still drains the device.
    finish,
    // Ask the threads to end now, at their next blocking point: a leftover
    // page before a start, or a close.
    stop,
};

// Lines logged around each join of a finishing page; any may be empty.
struct JoinLog {
    LogLine read_waiting;
    LogLine read_finished;
    LogLine process_waiting;
    LogLine process_finished;
};

// Ends the handle's page: stops (or waits for) and joins the read thread,
// then the processing thread, drops the page's views of the rings, the
// delivery cursor, the page's flags and the stop request. After `finish`
// the delivery's answer for the page (kImageGone, scan_status) stays until
// the next start; `stop` forgets the page. Idempotent.
void end_page(SaneLayerDevice* handle, PageEnd how, const JoinLog* log = nullptr);

// end_page(stop), then returns the rings and rows kept for the job.
// Idempotent; the job close, sane_close and a cancel that closes the job
// call it.
void end_job(SaneLayerDevice* handle);

}  // namespace velmo
