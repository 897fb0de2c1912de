// The page counter of "ARDF(Top to Top)" batches, which tells front and back
// sides apart, and the turn each page needs.
#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/feeder/feeder_read.h"
#include "backend/options/option_constraints.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

bool landscape(const SaneLayerDevice* handle) {
    return handle->val[OPT_ORIENTATION].w == 1;
}

// Every other page of a top-to-top batch is a back side; the count stays -1
// for any other source.
bool back_side(const SaneLayerDevice* handle) {
    int count = g_ARDFScanningCount;
    return handle->val[OPT_SOURCE].w == kArdfTopToTopSource && count >= 0 && count % 2 == 1;
}

}  // namespace

int ARDF_SetCount(SaneLayerDevice* handle) {
    SANE_Int source = handle->val[OPT_SOURCE].w;
    if (source == kArdfTopToTopSource) {
        DBG_INFO("g_ARDFScanningCount is %d!\n", ++g_ARDFScanningCount);
    } else {
        g_ARDFScanningCount = -1;
        DBG_INFO("Current paper source is %d!\n", source);
    }
    DBG_INFO(" g_ARDFScanningCount is %d!\n", g_ARDFScanningCount.load());
    return 1;
}

int page_turn_angle(const SaneLayerDevice* handle) {
    bool back = back_side(handle);
    if (landscape(handle)) return back ? 270 : 90;
    return back ? 180 : 0;
}

}  // namespace velmo

int ARDF_GetCount() noexcept {
    return velmo::g_ARDFScanningCount;
}
