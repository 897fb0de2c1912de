// The page counter of "ARDF(Top to Top)" batches, which tells front and back
// sides apart, and the turn each page needs.
#include "backend/core/log_source.h"
#include "backend/device/device_handles.h"
#include "backend/feeder/feeder_read.h"
#include "backend/options/option_constraints.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

// Every other page of a top-to-top batch is a back side; the count stays -1
// for any other source.
bool back_side(const SaneLayerDevice* handle) {
    int count = handle->scan.ardf_page_count;
    return page_source(handle).source == kArdfTopToTopSource && count >= 0 && count % 2 == 1;
}

}  // namespace

PageSource page_source(const SaneLayerDevice* handle) {
    return {handle->val[OPT_SOURCE].w, handle->val[OPT_ORIENTATION].w == 1};
}

bool reader_finishes_page(const SaneLayerDevice* handle) {
    return !page_source(handle).landscape;
}

void ARDF_SetCount(SaneLayerDevice* handle) {
    std::atomic<int32_t>& count = handle->scan.ardf_page_count;
    SANE_Int source = page_source(handle).source;
    if (source == kArdfTopToTopSource) {
        DBG_INFO("g_ARDFScanningCount is %d!\n", ++count);
    } else {
        count = -1;
        DBG_INFO("Current paper source is %d!\n", source);
    }
    DBG_INFO(" g_ARDFScanningCount is %d!\n", count.load());
}

int page_turn_angle(const SaneLayerDevice* handle) {
    bool back = back_side(handle);
    if (page_source(handle).landscape) return back ? 270 : 90;
    return back ? 180 : 0;
}

}  // namespace velmo

// The export takes no handle: it answers for the handle that holds a job
// (the newest opened, should several), -1 when none does.
int ARDF_GetCount() noexcept {
    for (const velmo::SaneLayerDevice* handle = velmo::g_sane_layer_dev_list; handle != nullptr;
         handle = handle->next) {
        if (handle->scan.job_running.load() == 1) return handle->scan.ardf_page_count;
    }
    return -1;
}
