// Reaching the scanner before a scan: the busy check over the status port,
// opening the transport device and the device status query.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// 0 ready, 3 busy, or the status that forbids a scan (6, 8, 9).
SANE_Status yvUDPCheckBusy(SaneLayerDevice* handle);
// Opens the handle's transport device and drains stale input.
SANE_Status yvOpenDevice(SaneLayerDevice* handle);
// One status query of the open device.
SANE_Status yvCheckDeviceStatus(SaneLayerDevice* handle);

}  // namespace velmo
