// Process-wide state of the SANE entry points.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace velmo {

// Every device of the device table, and the list's terminating null.
inline constexpr int kSaneDeviceSlots = 257;

extern std::atomic<int32_t> g_NormalCancelCalling;
extern int32_t g_DevicesAttached;
extern const SANE_Device* g_sane_device_list[kSaneDeviceSlots];
extern SANE_Device g_sane_device_list_array[kSaneDeviceSlots];
extern std::atomic<int32_t> g_JobRunning;
extern std::atomic<int32_t> g_RotaEnd;
extern std::atomic<int32_t> g_ARDFScanningCount;
extern std::atomic<int32_t> g_is_transfer;
extern FILE* debug_file;

}  // namespace velmo
