// The two pipeline threads of a scan: the read thread fills the raw ring
// from the device, the processing thread turns raw lines into image lines.
#pragma once

#include "backend/core/handle.h"

namespace velmo {

// Thread bodies; the argument is the scanning handle. Null result.
void* ReadData(void* handle);
void* ProcessImage(void* handle);

// Stops a pipeline thread left from an earlier page of this handle, waits
// for it and forgets it. The thread sees the handle's stop request at its
// next blocking point; a transport read in progress ends by its time-out.
// Front-end thread.
void stop_pipeline_thread(SaneLayerDevice* handle, ScanThread& thread);

// Ends whatever is left of the handle's scan: stops and joins both threads
// and returns every per-scan pipeline resource (rings, tables, black/white
// rows, delivery cursor, semaphores, stop request) to its none value.
// Idempotent; sane_start (for leftovers), sane_close and sane_exit call it.
// Front-end thread.
void end_scan(SaneLayerDevice* handle);

}  // namespace velmo
