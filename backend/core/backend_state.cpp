#include "backend/core/backend_state.h"

namespace velmo {

std::atomic<int32_t> g_NormalCancelCalling{0};
int32_t g_DevicesAttached = 0;
const SANE_Device* g_sane_device_list[kSaneDeviceSlots] = {};
SANE_Device g_sane_device_list_array[kSaneDeviceSlots] = {};
std::atomic<int32_t> g_JobRunning{0};
std::atomic<int32_t> g_RotaEnd{0};
std::atomic<int32_t> g_ARDFScanningCount{-1};
std::atomic<int32_t> g_is_transfer{0};
FILE* debug_file = nullptr;

}  // namespace velmo
