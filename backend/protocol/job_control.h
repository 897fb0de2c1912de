// The scan job from the identifier request to the close command.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Requests a job identifier, or keeps the one still held (GOOD).
SANE_Status yvGetJobID(SaneLayerDevice* handle);
// Sends the start command and starts the read and processing threads.
SANE_Status yvStartScan(SaneLayerDevice* handle);
// Closes the held job and the device; nothing when no job is held.
void yvCloseJob(SaneLayerDevice* handle);
// EOF when the finish command was sent already (nothing is sent then),
// GOOD when the cancel command went out, IO_ERROR on failure.
SANE_Status yvCancelScan(SaneLayerDevice* handle);

}  // namespace velmo
