// What one handle's scanning owns. A handle has one Scan for its life; the
// job part lives from the job identifier to the close command (across every
// page of a feeder job), the page part from a start to the end of that
// page's delivery. Nothing in here is shared with another handle: closing or
// scanning on one handle never touches another's rings, tables or job.
//
// Threads: "front end" is whichever thread calls the SANE entry points for
// this handle, "reader" the handle's read thread, "processor" its
// processing thread. Each field says who writes it and who reads it.
//
// Several members keep the names the design gave them when they were
// process-wide (g_*, JobID); docs/pipeline.md has the glossary.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "backend/core/page.h"
#include "backend/core/page_file_set.h"
#include "backend/core/scan_phase.h"
#include "wire/wire_format.h"

namespace velmo {

// A ring of lines kept for the job: reused by every page whose ring fits
// in it. What a page will use is touched once before its first line, so
// that no page pays for the first write of fresh memory mid-pass; what no
// page used stays untouched (and not resident).
struct LineRing {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t capacity = 0;  // bytes allocated
    std::size_t touched = 0;   // leading bytes written once already
    // One pointer per line of the page (line n in slot n mod ring lines).
    std::unique_ptr<uint8_t*[]> lines;
    uint32_t line_capacity = 0;  // entries allocated in lines

    // Lays a ring of ring_lines lines of line_bytes and a table of
    // page_lines pointers into what is kept, growing it when too small;
    // false (nothing kept) when memory is short.
    bool fit(uint32_t ring_lines, uint32_t line_bytes, uint32_t page_lines);
    void release() noexcept;
};

// Work a cancel on the signal path leaves to the front end's thread.
inline constexpr int32_t kDeferredCancelCommand = 1;  // send the cancel command
inline constexpr int32_t kDeferredPageFileClose = 2;  // close the staged page's file

// The black/white threshold of a freshly opened handle.
inline constexpr uint8_t kDefaultBwThreshold = 128;

struct Scan {
    // --- Job level: from yvGetJobID to yvCloseJob -----------------------
    // The job identifier, raw as the scanner sent it; FF FF FF FF when none.
    // Front end writes (job request); reader and front end read (commands).
    JobId JobID = kBusyJobId;
    // 1 while the handle holds a job. Front end only.
    std::atomic<int32_t> job_running{0};
    // 1 once the finish command of the current page was sent. Reader or
    // front end (feeder path) writes; front end reads (cancel).
    std::atomic<int32_t> scan_finished{0};
    // 1 when the next sane_cancel closes the job. Front end only (also a
    // cancel from a signal handler on the front end's thread).
    std::atomic<int32_t> next_cancel_closes_job{0};
    // Page counter of an "ARDF(Top to Top)" batch; -1 when none is counted.
    // Front end only.
    std::atomic<int32_t> ardf_page_count{-1};
    // The raw ring (raw_ring) and the image ring (image_ring) with
    // their line tables, kept across the job's pages. The reader lays and
    // fills the raw ring, the processor reads it; the processor lays and
    // fills the image ring, the front end copies out of it. Released by
    // end_job only.
    LineRing raw_ring;
    LineRing image_ring;
    // Black/white helper rows: a grey row of requested WidthPixels bytes
    // (bw_row) and the device line downscaling keeps as its candidate.
    // Processor only.
    std::unique_ptr<uint8_t[]> bw_row;
    std::size_t bw_row_capacity = 0;
    std::unique_ptr<uint8_t[]> bw_candidate_row;
    std::size_t bw_candidate_capacity = 0;
    // The files a page that must be turned is staged in, named for this
    // scan. Front end only (a cancel on the signal path only unlinks).
    PageFiles page_files;
    // The black/white threshold: a grey byte below it is black. The
    // option writes it (front end); the processor takes it once when it
    // starts a page, so a page is packed by one threshold.
    std::atomic<uint8_t> bw_threshold{kDefaultBwThreshold};
    // kDeferred* bits a cancel on the signal path set (any thread, or a
    // signal handler); the front end's thread takes and does them.
    std::atomic<int32_t> cancel_deferred{0};

    // --- Page level: reset by every start, ended by end_page ------------
    // The page: its plan, ring views, cursors and threads. Last, so that
    // its threads are gone before anything of the job they read.
    Page page;
};

}  // namespace velmo
