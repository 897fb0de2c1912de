// One page of a handle's scan: from sane_start to the end of its delivery.
// Its plan is laid out by the front end before the page's threads start and
// is read-only while they run; the rest is what the three threads of the
// page hand each other: the ring views, the cursors, the threads themselves.
//
// Threads: "front end" is whichever thread calls the SANE entry points for
// the handle, "reader" the page's read thread, "processor" its processing
// thread. Each field says who writes it and who reads it.
#pragma once

#include <atomic>
#include <cstdint>

#include "backend/core/page_tables.h"
#include "backend/core/scan_thread.h"
#include "backend/core/semaphore.h"
#include "wire/wire_format.h"

namespace velmo {

enum ScaleType : uint32_t { SCALE_NONE = 0, SCALE_DOWNSCALE = 1, SCALE_UPSCALE = 2 };

// What the page is: written by the front end while it lays the page out
// (sane_start), before the threads start; read-only while they run.
struct PagePlan {
    // The image the front end gets, and what the device sends for it.
    ScanParams scanparams;
    ScanParams dev_params;
    float out_pixel_bytes = 0;
    float x_zoom = 0;
    float y_zoom = 0;
    int32_t add_pixel = 0;
    uint32_t dev_pixel_bytes = 0;
    uint32_t out_bits_per_pixel = 0;
    uint32_t to_bw = 0;
    uint32_t bytes_per_row = 0;
    uint32_t dev_line_len = 0;
    uint32_t scale_type = SCALE_NONE;
    // The page's correction tables; end_page releases them once the
    // threads are joined.
    PageTables page_tables;
    // Whether the reader sends the finish command after the last line (the
    // feeder decides it before the page starts).
    bool reader_finishes_page = true;
    // A black/white page made as the grey rows it would be packed from,
    // for the clean-up to pack once it is done.
    bool bw_kept_grey = false;
};

struct Page {
    PagePlan plan;

    // Raw ring: reader writes rawdata_end (last line in), processor writes
    // rawdata_start (first line it still needs); each reads the other's.
    std::atomic<int32_t> rawdata_start{0};
    std::atomic<int32_t> rawdata_end{0};
    // Image ring: processor writes imagedata_end (last line made), front end
    // writes imagedata_start (line it delivers from).
    std::atomic<int32_t> imagedata_start{0};
    std::atomic<int32_t> imagedata_end{0};
    // Processor writes once it sized its ring; front end reads.
    std::atomic<int32_t> image_block_count{0};
    // Processor writes (it gave up); reader and front end read.
    std::atomic<int32_t> process_error{0};
    // Bytes published (processor writes) and delivered (front end writes).
    std::atomic<uint32_t> image_produce{0};
    std::atomic<uint32_t> image_read{0};

    // The page's view of the image ring in scan.g_ProcessImage. Atomic
    // because the delivery call reads it while the processor ends the
    // image: null means there is no image (yet, or any more).
    std::atomic<uint8_t**> image_lines{nullptr};
    // The page's view of the raw ring in scan.g_RawData: set by the reader
    // before its first line, read by the processor, null outside a page.
    uint8_t** rawdata_lines = nullptr;

    // The page's result: reader writes (and a cancel), front end reads.
    std::atomic<int32_t> scan_status{0};
    // 1 while the reader fetches lines: reader clears, front end reads.
    std::atomic<int32_t> reading{0};
    // 1 while the processor makes lines: processor clears, others read.
    std::atomic<int32_t> processing{0};

    // Wait marks (-1: none pending) and their semaphores, see
    // pipeline_wait.h. re_rawdata_sem/rawdata_wake: the reader waits for
    // the processor to release raw lines up to the mark; wake_line is how
    // many released lines wake it (reader writes once per page).
    Semaphore re_rawdata_sem;
    std::atomic<int32_t> rawdata_wake{0};
    std::atomic<int32_t> wake_line{0};
    // image_sem/image_wake: the front end waits for the processor to
    // publish image_wake bytes. rawdata_sem/rawdata_wait: the processor
    // waits for the reader to bring line rawdata_wait.
    Semaphore image_sem;
    Semaphore rawdata_sem;
    std::atomic<int32_t> image_wake{0};
    std::atomic<int32_t> rawdata_wait{0};
    // Processor posts when it no longer reads the raw ring; the reader waits.
    Semaphore image_processing_sem;
    // Front end posts when it took the image; the processor waits.
    Semaphore transfer_finish_sem;

    // Set (front end, in end_page) to ask the page's threads to end now (a
    // leftover page before sane_start, or a close): every blocking point of
    // the threads looks at it, and the semaphores are posted with it so
    // that no wait outlasts one transport time-out.
    std::atomic<int32_t> stop_requested{0};

    // Bytes of line imagedata_start already delivered. Front end only.
    uint32_t g_image_line_offset = 0;
    // Published lines the processor always reaches before it waits for
    // room (0 until it has sized the ring). Processor writes, front end
    // reads: a delivery call never waits for more than this.
    std::atomic<uint32_t> g_image_reachable_lines{0};
    // 1 for the whole of a delivery call: the processor does not end the
    // image meanwhile. Front end writes, processor reads.
    std::atomic<int32_t> g_is_transfer{0};
    // The processor is done with the image (ended or never laid it): the
    // delivery answers the page's result from now on. Processor writes,
    // front end reads; a start clears it.
    std::atomic<bool> image_gone{false};

    // "0 when none" is !running(). Joined only in end_page; the handle is
    // freed only after both are joined. Last, so that the threads are gone
    // before any field they read.
    ScanThread read_thread;
    ScanThread process_thread;
};

}  // namespace velmo
