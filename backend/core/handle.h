// The SANE handle: one per open device, chained newest first.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>

#include "backend/core/link_layer_device.h"
#include "backend/core/paper_sensor.h"
#include "backend/core/scan.h"
#include "backend/core/scan_gate.h"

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

// What the SANE calls see of an open device: its options, its transport
// record, the call gate, the paper sensor and its Scan. The page's state
// lives in scan.page (page.h); docs/pipeline.md draws the hand-over.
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
    // The page was cancelled: a view of the page's phase, which a cancel
    // sets and only the next start leaves. Every thread reads it.
    bool cancelled() const { return scan.page.phase() == ScanPhase::cancelled; }
    // The handle's own copy of its transport record, which link_layer_dev
    // points at: every enumeration rebuilds the table, and an open handle
    // must keep its scanner.
    LinkLayerDevice link_record{};

    // The front-end call (start, read, close, full cancel) holding this
    // handle, and the cancels that came on the signal path meanwhile:
    // atomic flags only, the rest deferred (scan.cancel_deferred).
    ScanGate call_gate;

    // This handle's scanning: its job, the rings kept for the job, and the
    // page with its threads. Another handle never reaches into it.
    Scan scan;

    // Last, so that its thread (stopped at sane_close) is gone before any
    // field it reads.
    PaperSensor paper_sensor;
};

}  // namespace velmo
