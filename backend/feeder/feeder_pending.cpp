// Stand-ins for the page store and the feeder read path until they are
// built. No page file is ever created meanwhile, so the file operations have
// nothing to do; delivering image data is reported as UNSUPPORTED.
#include "backend/core/log_source.h"
#include "backend/feeder/feeder_read.h"
#include "backend/feeder/page_files.h"
#include "log/debug_log.h"
#include "backend/pipeline/image_delivery.h"

namespace velmo {
namespace {
constexpr const char* kLogSource = log_source::kArdf;
}

SANE_Status ARDF_yvGetImage(SaneLayerDevice* h, SANE_Byte* b, SANE_Int m, SANE_Int* length) {
    return yvGetImage(h, b, m, length);
}

int ARDF_SetCount(SaneLayerDevice*) {
    return 1;
}
int ARDF_GetCount() {
    return -1;
}
void CreateTempPath() {}
void ARDF_RemoveTmpFile() {}
void CloseTmpFile() {}

}  // namespace velmo
