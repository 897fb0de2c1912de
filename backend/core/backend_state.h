// Process-wide state of the SANE entry points: the device list a front end
// was handed and the trace file. Everything of a scan is its handle's
// (backend/core/scan.h).
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace velmo {

// Every device of the device table, and the list's terminating null.
inline constexpr int kSaneDeviceSlots = 257;

extern int32_t g_DevicesAttached;
extern const SANE_Device* g_sane_device_list[kSaneDeviceSlots];
extern SANE_Device g_sane_device_list_array[kSaneDeviceSlots];
extern FILE* debug_file;

}  // namespace velmo
