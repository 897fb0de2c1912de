// The read path of sane_read and the duplex page counter.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Delivers up to max_length image bytes of the running page.
SANE_Status ARDF_yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                            SANE_Int* length);
// Advances or resets the reversing-feeder page counter after a start; 1.
int ARDF_SetCount(SaneLayerDevice* handle);
// The reversing-feeder page counter (-1: no batch counted).
int ARDF_GetCount();

}  // namespace velmo
