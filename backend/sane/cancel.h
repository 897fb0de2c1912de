#pragma once

#include "backend/core/handle.h"

namespace velmo {

// Stops a page whose device data is still arriving: sends the cancel
// command (opening the device for it if needed) and marks the scan
// cancelled.
void Cancel_Scanning(SaneLayerDevice* handle);

// Does what a cancel on the signal path left undone (the cancel command,
// the page file's close); nothing when none did. Front end's thread.
void settle_deferred_cancel(SaneLayerDevice* handle);

}  // namespace velmo
