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
#include "backend/core/page_wake.h"
#include "backend/core/scan_phase.h"
#include "backend/core/scan_thread.h"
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

// What the threads of a page do or have done, in the bits of Page::state
// above the phase.
enum PageFlag : uint32_t {
    // The reader fetches lines. Set at the start; the reader clears it when
    // it brings no more, and so does a cancel or the finish command.
    kReaderFetching = 1u << 8,
    // The processor makes lines. Set at the start; the processor clears it.
    kProducing = 1u << 9,
    // The processor is done with the image (it ended it, or never laid it):
    // the delivery answers the page's result from now on.
    kImageGone = 1u << 10,
    // The front end took the whole image: the processor may end it.
    kImageTaken = 1u << 11,
    // The front end asks the page's threads to end now (a leftover page
    // before a start, or a close), at their next blocking point.
    kStopRequested = 1u << 12,
};
inline constexpr uint32_t kPhaseMask = 0xff;
inline constexpr ScanPhase phase_of(uint32_t state) {
    return static_cast<ScanPhase>(state & kPhaseMask);
}

// The batch in which a page's threads publish their progress to each other:
// large enough that publishing costs nothing per line, small enough that the
// thread waiting for it keeps running alongside.
inline constexpr uint32_t kPublishBytes = 256 * 1024;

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

    // The page's view of the image ring in scan.image_ring: laid by the
    // processor, read by the delivery, dropped by end_page once the threads
    // are joined (the ring's memory stays with the job).
    std::atomic<uint8_t**> image_lines{nullptr};
    // The page's view of the raw ring in scan.raw_ring: set by the reader
    // before its first line, read by the processor, null outside a page.
    uint8_t** rawdata_lines = nullptr;

    // The page's result: reader writes (and a cancel), front end reads.
    std::atomic<int32_t> scan_status{0};

    // The page's one state: its phase (scan_phase.h) and what its threads
    // are doing or have done (PageFlag). Changed only through the methods
    // below and change_phase; each change wakes whoever waits, since a
    // wait also ends on a cancel, a stop or the other thread's end.
    ScanPhase phase() const noexcept { return phase_of(state.load()); }
    bool has(PageFlag flag) const noexcept { return (state.load() & flag) != 0; }
    bool reading() const noexcept { return has(kReaderFetching); }
    bool processing() const noexcept { return has(kProducing); }
    bool stop_requested() const noexcept { return has(kStopRequested); }
    void set(PageFlag flag) noexcept {
        state.fetch_or(flag);
        wake_all();
    }
    void clear(PageFlag flag) noexcept {
        state.fetch_and(~static_cast<uint32_t>(flag));
        wake_all();
    }
    // Every flag to `flags`, the phase kept. Front end, before the threads
    // start or after they are joined.
    void reset_flags(uint32_t flags) noexcept {
        uint32_t now = state.load();
        while (!state.compare_exchange_weak(now, (now & kPhaseMask) | flags)) {
        }
        wake_all();
    }
    // Async-signal-safe: atomics and a futex wake only.
    void wake_all() noexcept {
        reader_wake.wake();
        raw_wake.wake();
        room_wake.wake();
        front_wake.wake();
    }
    std::atomic<uint32_t> state{static_cast<uint32_t>(ScanPhase::idle)};

    // The waits of the page's threads, one word for each kind (page_wake.h),
    // so that a publisher wakes only the wait its progress serves. The
    // reader waits for released raw lines and for the processor's end
    // (reader_wake); the processor for raw lines (raw_wake), and for room
    // in the image ring and the end of the delivery (room_wake); the front
    // end for image bytes (front_wake).
    PageWake reader_wake;
    PageWake raw_wake;
    PageWake room_wake;
    PageWake front_wake;
    // How many released raw lines wake a reader waiting on a full raw ring.
    // Reader writes once per page, before its first line.
    uint32_t wake_line = 0;

    // Bytes of line imagedata_start already delivered. Front end only.
    uint32_t line_offset = 0;
    // Published lines the processor always reaches before it waits for
    // room (0 until it has sized the ring). Processor writes, front end
    // reads: a delivery call never waits for more than this.
    std::atomic<uint32_t> reachable_lines{0};

    // "0 when none" is !running(). Joined only in end_page; the handle is
    // freed only after both are joined. Last, so that the threads are gone
    // before any field they read.
    ScanThread read_thread;
    ScanThread process_thread;
};

}  // namespace velmo
