// The 32-byte parameter block and the tables loaded with it.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Adjusts the device geometry, loads the colour or gamma table and sends
// the parameter block.
SANE_Status yvSendParameters(SaneLayerDevice* handle);

}  // namespace velmo
