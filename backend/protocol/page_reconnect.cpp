#include "backend/protocol/page_reconnect.h"

#include "backend/core/link_layer_device.h"
#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/device/device_handles.h"
#include "backend/protocol/device_io.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;
// The whole waits: the plug-in's drain at a close (the drain time-out
// yvCloseDevice sets) and the clear's silence at an open.
constexpr uint64_t kWholeDrainMs = 1000;
constexpr uint64_t kWholeClearMs = 500;

// A window that is no shorter than the whole wait is the whole wait.
uint64_t window(uint64_t setting, uint64_t whole) {
    return setting < whole ? setting : 0;
}

}  // namespace

uint64_t close_before_next_page(SaneLayerDevice* handle) {
    const bool whole = handle->page_whole_on_link.exchange(false);
    const uint64_t drain = window(g_drain_silence_ms, kWholeDrainMs);
    if (!whole || drain == 0 || handle->scan.job_running != 1 ||
        device_io::link_of(handle) != kLinkNet) {
        yvCloseDevice(handle);
        return 0;
    }
    DBG_INFO("The page came whole: the close ends after %llu ms of silence\n",
             static_cast<unsigned long long>(drain));
    if (!close_device_after_silence(handle, drain)) {
        DBG_INFO("The close drained in full: the next clear waits in full\n");
        return 0;
    }
    return window(g_clear_silence_ms, kWholeClearMs);
}

}  // namespace velmo
