// The SANE handle: one per open device, chained newest first.
#pragma once

#include <pthread.h>
#include <sane/sane.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "backend/device/link_layer_device.h"
#include "backend/protocol/wire_format.h"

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

    uint8_t** image_lines = nullptr;
    uint8_t** rawdata_lines = nullptr;
    uint32_t scale_type = SCALE_NONE;

    std::atomic<int32_t> scan_status{0};
    std::atomic<int32_t> reading{0};
    std::atomic<int32_t> processing{0};

    sem_t re_rawdata_sem{};
    std::atomic<int32_t> rawdata_wake{0};
    std::atomic<int32_t> wake_line{0};
    sem_t image_sem{};
    sem_t rawdata_sem{};
    std::atomic<int32_t> image_wake{0};
    std::atomic<int32_t> rawdata_wait{0};
    sem_t image_processing_sem{};
    sem_t transfer_finish_sem{};

    pthread_t read_thread = 0;
    pthread_t process_thread = 0;

    // The handle's own copy of its transport record, which link_layer_dev
    // points at: every enumeration rebuilds the table, and an open handle
    // must keep its scanner.
    LinkLayerDevice link_record{};
};

}  // namespace velmo
