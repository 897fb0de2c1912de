// The 32-byte parameter block and the tables loaded with it.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Adjusts the device geometry, loads the colour or gamma table and sends
// the parameter block.
SANE_Status yvSendParameters(SaneLayerDevice* handle);

// The part of yvSendParameters that talks to nobody: fits dev_params to the
// scanner's width and length, and sets add_pixel, bytes_per_row and
// scale_type.
void fit_device_geometry(SaneLayerDevice* handle);

}  // namespace velmo
