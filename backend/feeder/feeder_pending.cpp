// Stand-ins for the page store and the feeder read path until they are
// built. No page file is ever created meanwhile, so the file operations have
// nothing to do; every page is delivered straight from the image ring, as
// an unturned page is.
#include "backend/feeder/feeder_read.h"
#include "backend/feeder/page_files.h"
#include "backend/pipeline/image_delivery.h"

namespace velmo {
SANE_Status ARDF_yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                            SANE_Int* length) {
    return yvGetImage(handle, buffer, max_length, length);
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
