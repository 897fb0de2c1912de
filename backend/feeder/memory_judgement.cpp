// Stand-in for the memory judgement until it is built.
#include "backend/feeder/memory_judgement.h"

#include "backend/core/log_source.h"
#include "log/debug_log.h"

namespace velmo {
namespace {
constexpr const char* kLogSource = log_source::kArdf;
}

SANE_Status JudgeSystemMemory(SaneLayerDevice*) {
    DBG_ERR("JudgeSystemMemory is not available in this build\n");
    return SANE_STATUS_UNSUPPORTED;
}

void GetSystemMemory(int64_t*, int64_t*) {}

}  // namespace velmo
