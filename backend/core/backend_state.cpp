/*
 * Defines the process-wide SANE globals once, each starting out zero or null.
 */
#include "backend/core/backend_state.h"

namespace velmo {

int32_t g_DevicesAttached = 0;
const SANE_Device* g_sane_device_list[kSaneDeviceSlots] = {};
SANE_Device g_sane_device_list_array[kSaneDeviceSlots] = {};
FILE* debug_file = nullptr;

}  // namespace velmo
