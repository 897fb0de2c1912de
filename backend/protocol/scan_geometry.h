// The requested image and the device scan derived from the option values.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Fills scanparams and dev_params from the handle's option values.
void yvSetParameters(SaneLayerDevice* handle);
// GOOD when the device can scan what yvSetParameters computed.
SANE_Status yvJudgeScanParameters(SaneLayerDevice* handle);

}  // namespace velmo
