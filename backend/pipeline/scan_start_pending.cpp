// Stand-in for the start of a page until job control is built.
#include "backend/core/log_source.h"
#include "backend/pipeline/scan_start.h"
#include "log/debug_log.h"

namespace velmo {
namespace {
constexpr const char* kLogSource = log_source::kSanei;
}

SANE_Status yvStartScan(SaneLayerDevice*) {
    DBG_ERR("yvStartScan is not available in this build\n");
    return SANE_STATUS_UNSUPPORTED;
}

}  // namespace velmo
