// Enumerating the scanners of both transports into the transport-level
// device table and the SANE device records.
#pragma once

#include <sane/sane.h>

#include <cstdint>

#include "backend/core/link_layer_device.h"

namespace velmo {

inline constexpr int kLinkDeviceSlots = 10;

extern LinkLayerDevice g_link_layer_device_list[kLinkDeviceSlots];
extern uint32_t g_dev_cnt;

// Rebuilds the device table and, when records is given (10 records), the
// SANE records, sorted by ReSortDevice. Returns the number of devices for the
// SANE list: g_dev_cnt, at most 9.
int attach_devices(SANE_Device* records, int unused = 0);

// Orders the first g_dev_cnt records: USB scanners, the configured network
// scanner, the default network scanner(s), the rest. 0 without records.
int ReSortDevice(SANE_Device* records);

// Frees the name and model strings of the 10 records and zeroes them.
void release_sane_device_records(SANE_Device* records);

}  // namespace velmo
