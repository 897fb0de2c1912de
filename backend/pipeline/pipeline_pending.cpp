// Stand-ins for the image pipeline until it is built: no page is ever
// started, and a thread that were started would end at once.
#include "backend/core/log_source.h"
#include "backend/pipeline/image_delivery.h"
#include "backend/pipeline/pipeline_threads.h"
#include "log/debug_log.h"

namespace velmo {
namespace {
constexpr const char* kLogSource = log_source::kSanei;
}

void* ReadData(void* argument) {
    auto* handle = static_cast<SaneLayerDevice*>(argument);
    handle->reading = 0;
    handle->scan_status = SANE_STATUS_UNSUPPORTED;
    return nullptr;
}

void* ProcessImage(void* argument) {
    auto* handle = static_cast<SaneLayerDevice*>(argument);
    handle->processing = 0;
    handle->image_sem.post();
    return nullptr;
}

void stop_pipeline_thread(SaneLayerDevice*, ScanThread& thread) {
    thread.join();
}

SANE_Status yvGetImage(SaneLayerDevice* handle, SANE_Byte*, SANE_Int, SANE_Int* length) {
    if (length != nullptr) *length = 0;
    return static_cast<SANE_Status>(handle->scan_status.load());
}

}  // namespace velmo
