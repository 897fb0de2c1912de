// The requested image and the device scan derived from the option values.
#pragma once

#include <sane/sane.h>

#include <cstdint>

#include "backend/core/handle.h"
#include "log/debug_log.h"

namespace velmo {

// Fills scanparams and dev_params from the handle's option values.
void yvSetParameters(SaneLayerDevice* handle);
// The native resolution (300 or 600) that serves resolution in data_type.
uint32_t chooseDPI(uint32_t resolution, uint32_t data_type);
// GOOD when the device can scan what yvSetParameters computed.
SANE_Status yvJudgeScanParameters(SaneLayerDevice* handle);

}  // namespace velmo

extern "C" {
// The smallest area each paper path scans, in inches. Nothing in the
// backend calls them; they are exported for front ends that ask.
VELMO_EXPORT void GetMinSizeOfFB(float* width, float* height) noexcept;
VELMO_EXPORT void GetMinSizeOfADF(float* width, float* height) noexcept;
}
