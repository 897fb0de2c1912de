// Starting a page: the start command, the pipeline's start values and both
// threads.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Sends the start command and starts the read and processing threads.
SANE_Status yvStartScan(SaneLayerDevice* handle);

}  // namespace velmo
