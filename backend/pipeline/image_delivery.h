// Handing finished image bytes to the front end.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Copies up to max_length bytes of the image ring into buffer. GOOD with
// zero or more bytes; once the image is gone, the scan's status (EOF after
// a complete page) or CANCELLED. Front-end thread.
#ifdef VELMO_TEST_SEAMS
// Test seam, only in the tests' own copy of the backend (the library has
// none): called by every delivery call between its look at whether the
// processing thread still produces and its look at the published byte
// count, so that a test can let the processing thread finish exactly there.
// Set only while no scan runs.
extern void (*g_delivery_seam)(SaneLayerDevice* handle);
#endif

SANE_Status yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                       SANE_Int* length);

}  // namespace velmo
