// Ending the read and processing threads of a scan.
#pragma once

#include "backend/core/handle.h"

namespace velmo {

// Stops a pipeline thread left from an earlier page of this handle, waits
// for it and sets the id to 0.
void stop_pipeline_thread(SaneLayerDevice* handle, ScanThread& thread);

}  // namespace velmo
