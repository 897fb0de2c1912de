// The two pipeline threads of a scan: the read thread fills the raw ring
// from the device, the processing thread turns raw lines into image lines.
#pragma once

#include "backend/core/handle.h"
#include "backend/core/scan_teardown.h"

namespace velmo {

// Thread bodies; the argument is the scanning handle. Null result.
void* ReadData(void* handle);
void* ProcessImage(void* handle);

}  // namespace velmo
