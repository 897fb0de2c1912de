// The SANE handle: one per open device, chained newest first.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>

#include "backend/core/link_layer_device.h"
#include "backend/core/page_file_set.h"
#include "backend/core/scan_thread.h"
#include "backend/core/semaphore.h"
#include "wire/wire_format.h"

namespace velmo {

inline constexpr int kOptionCount = 14;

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
// and in program order.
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
    std::atomic<int32_t> warming_up{0};
    std::atomic<int32_t> cancelled{0};
    ScanParams scanparams;
    ScanParams dev_params;

    std::atomic<int32_t> rawdata_start{0};
    std::atomic<int32_t> imagedata_start{0};
    std::atomic<int32_t> rawdata_end{0};
    std::atomic<int32_t> imagedata_end{0};
    std::atomic<int32_t> image_block_count{0};
    uint32_t bytes_per_row = 0;
    uint32_t dev_line_len = 0;
    std::atomic<int32_t> process_error{0};
    std::atomic<uint32_t> image_produce{0};
    std::atomic<uint32_t> image_read{0};

    float out_pixel_bytes = 0;
    float x_zoom = 0;
    float y_zoom = 0;
    int32_t add_pixel = 0;
    uint32_t dev_pixel_bytes = 0;
    uint32_t out_bits_per_pixel = 0;
    uint32_t to_bw = 0;

    // Atomic because the delivery call reads it while the processing thread
    // frees the image: null means the image is gone.
    std::atomic<uint8_t**> image_lines{nullptr};
    uint8_t** rawdata_lines = nullptr;
    uint32_t scale_type = SCALE_NONE;

    std::atomic<int32_t> scan_status{0};
    std::atomic<int32_t> reading{0};
    std::atomic<int32_t> processing{0};

    Semaphore re_rawdata_sem;
    std::atomic<int32_t> rawdata_wake{0};
    std::atomic<int32_t> wake_line{0};
    Semaphore image_sem;
    Semaphore rawdata_sem;
    std::atomic<int32_t> image_wake{0};
    std::atomic<int32_t> rawdata_wait{0};
    Semaphore image_processing_sem;
    Semaphore transfer_finish_sem;

    // "0 when none" is !running(). The handle is freed only after both
    // are joined.
    ScanThread read_thread;
    ScanThread process_thread;

    // The handle's own copy of its transport record, which link_layer_dev
    // points at: every enumeration rebuilds the table, and an open handle
    // must keep its scanner.
    LinkLayerDevice link_record{};

    // Set to ask this handle's pipeline threads to end now (a leftover
    // thread stopped by the next sane_start, or a close): every blocking
    // point of the threads looks at it, and the semaphores are posted with
    // it so that no wait outlasts one transport time-out.
    std::atomic<int32_t> stop_requested{0};

    // sane_read calls running on this handle: a sane_cancel from a signal
    // handler or another thread must not join the threads under them.
    std::atomic<int32_t> reads_in_progress{0};

    // The files a page that must be turned is staged in.
    PageFiles page_files;
};

}  // namespace velmo
