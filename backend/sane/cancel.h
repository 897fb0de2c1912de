#pragma once

#include "backend/core/handle.h"

namespace velmo {

// Stops a page whose device data is still arriving: sends the cancel
// command (opening the device for it if needed) and marks the scan
// cancelled.
void Cancel_Scanning(SaneLayerDevice* handle);

}  // namespace velmo
