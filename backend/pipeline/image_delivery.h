// Handing finished image bytes to the front end.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Copies up to max_length bytes of the image ring into buffer. GOOD with
// zero or more bytes; once the image is gone, the scan's status (EOF after
// a complete page) or CANCELLED. Front-end thread.
SANE_Status yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                       SANE_Int* length);

}  // namespace velmo
