// The SANE handle: one per open device, chained newest first.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>

#include "backend/core/link_layer_device.h"
#include "backend/core/paper_sensor.h"
#include "backend/core/scan.h"
#include "backend/core/scan_gate.h"
#include "backend/core/scan_thread.h"
#include "backend/core/semaphore.h"
#include "wire/wire_format.h"

namespace velmo {

inline constexpr int kOptionCount = 24;

// Option numbers.
enum OptionIndex : int {
    OPT_NUM_OPTS = 0,
    OPT_STANDARD_GROUP = 1,
    OPT_MODE = 2,
    OPT_RESOLUTION = 3,
    OPT_SOURCE = 4,
    OPT_GEOMETRY_GROUP = 5,
    OPT_TL_X = 6,
    OPT_TL_Y = 7,
    OPT_BR_X = 8,
    OPT_BR_Y = 9,
    OPT_PREVIEW = 10,
    OPT_ADVANCED_GROUP = 11,
    OPT_ORIENTATION = 12,
    OPT_BW_THRESHOLD = 13,
    OPT_PAGE_LOADED = 14,
    OPT_ENHANCEMENT_GROUP = 15,
    OPT_BRIGHTNESS = 16,
    OPT_CONTRAST = 17,
    OPT_CLEANUP_GROUP = 18,
    OPT_SWDESKEW = 19,
    OPT_SWCROP = 20,
    OPT_SWSKIP = 21,
    OPT_SWDESPECK = 22,
    OPT_SWROTATE = 23,
};

// One option value: an integer, a SANE fixed-point number or a list index,
// in the low 32 bits of a machine word.
union OptionCell {
    SANE_Word w;
    SANE_Int i;
    SANE_Fixed f;
    uint64_t raw;
};
static_assert(sizeof(OptionCell) == 8);

enum ScaleType : uint32_t { SCALE_NONE = 0, SCALE_DOWNSCALE = 1, SCALE_UPSCALE = 2 };

// Fields the pipeline threads and the front end's thread share are atomic
// words: the hand-over protocol relies on each being read and written whole
// and in program order. "Front end" is the thread calling the entry points
// for this handle, "reader" its read thread, "processor" its processing
// thread; docs/pipeline.md draws the whole hand-over.
struct SaneLayerDevice {
    SaneLayerDevice* next = nullptr;
    LinkLayerDevice* link_layer_dev = nullptr;
    const SANE_Option_Descriptor* opt = nullptr;
    OptionCell val[kOptionCount] = {};
    // This handle's own descriptors, which opt points at: the source list,
    // the length of the scan area and the threshold's activity follow this
    // handle's scanner and values, never another handle's.
    SANE_Option_Descriptor opt_table[kOptionCount] = {};
    SANE_Range y_range{};
    // The standard name a string option was last set with, read back in
    // place of the listed name of the same stored index; null after a set
    // by a listed name.
    const char* alias_name[kOptionCount] = {};
    int32_t device_opened = 0;
    // The page on this connection came whole and its finish went out, so
    // the scanner owes nothing more on it: the close before the next page
    // may end after a short silence. The finish sets it (reader, or the
    // front end's feeder read path); the next open clears it, the close
    // before the next page takes it (front end).
    std::atomic<bool> page_whole_on_link{false};
    // Front end writes (status check); reader reads (first-line budget).
    std::atomic<int32_t> warming_up{0};
    // The page was cancelled: a view of scan.phase, which a cancel sets and
    // only the next start leaves. Every thread reads it.
    bool cancelled() const { return scan.phase.load() == ScanPhase::cancelled; }
    // Written by the front end before the threads start, read-only while
    // they run; the same holds for every plain field below.
    ScanParams scanparams;
    ScanParams dev_params;

    // Raw ring: reader writes rawdata_end (last line in), processor writes
    // rawdata_start (first line it still needs); each reads the other's.
    std::atomic<int32_t> rawdata_start{0};
    // Image ring: processor writes imagedata_end (last line made), front end
    // writes imagedata_start (line it delivers from).
    std::atomic<int32_t> imagedata_start{0};
    std::atomic<int32_t> rawdata_end{0};
    std::atomic<int32_t> imagedata_end{0};
    // Processor writes once it sized its ring; front end reads.
    std::atomic<int32_t> image_block_count{0};
    uint32_t bytes_per_row = 0;
    // Reader writes before its first line; processor reads after.
    uint32_t dev_line_len = 0;
    // Processor writes (it gave up); reader and front end read.
    std::atomic<int32_t> process_error{0};
    // Bytes published (processor writes) and delivered (front end writes).
    std::atomic<uint32_t> image_produce{0};
    std::atomic<uint32_t> image_read{0};

    float out_pixel_bytes = 0;
    float x_zoom = 0;
    float y_zoom = 0;
    int32_t add_pixel = 0;
    uint32_t dev_pixel_bytes = 0;
    uint32_t out_bits_per_pixel = 0;
    uint32_t to_bw = 0;

    // The page's view of the image ring in scan.g_ProcessImage. Atomic
    // because the delivery call reads it while the processor ends the
    // image: null means there is no image (yet, or any more).
    std::atomic<uint8_t**> image_lines{nullptr};
    // The page's view of the raw ring in scan.g_RawData: set by the reader
    // before its first line, read by the processor, null outside a page.
    uint8_t** rawdata_lines = nullptr;
    uint32_t scale_type = SCALE_NONE;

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

    // "0 when none" is !running(). Joined only in end_page; the handle is
    // freed only after both are joined.
    ScanThread read_thread;
    ScanThread process_thread;

    // The handle's own copy of its transport record, which link_layer_dev
    // points at: every enumeration rebuilds the table, and an open handle
    // must keep its scanner.
    LinkLayerDevice link_record{};

    // Set (front end, in end_page) to ask this handle's pipeline threads
    // to end now (a leftover page before sane_start, or a close): every blocking
    // point of the threads looks at it, and the semaphores are posted with
    // it so that no wait outlasts one transport time-out.
    std::atomic<int32_t> stop_requested{0};

    // The front-end call (start, read, close, full cancel) holding this
    // handle, and the cancels that came on the signal path meanwhile:
    // atomic flags only, the rest deferred (scan.cancel_deferred).
    ScanGate call_gate;

    // This handle's scanning: its job, the rings kept for the job, the
    // page's delivery cursor. Another handle never reaches into it.
    Scan scan;

    // Last, so that its thread (stopped at sane_close) is gone before any
    // field it reads.
    PaperSensor paper_sensor;
};

}  // namespace velmo
