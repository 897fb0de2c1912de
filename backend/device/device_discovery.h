// Enumerating the scanners of both transports into the transport-level
// device table and the SANE device records.
#pragma once

#include <sane/sane.h>

#include <cstdint>

#include "backend/core/link_layer_device.h"

namespace velmo {

// As many scanners as an office has, and more; the bound only keeps a flood
// of answers from growing the tables without end.
inline constexpr int kLinkDeviceSlots = 256;

extern LinkLayerDevice g_link_layer_device_list[kLinkDeviceSlots];
extern uint32_t g_dev_cnt;

// Rebuilds the device table and, when records is given (kLinkDeviceSlots
// records), the SANE records, sorted by ReSortDevice. Returns the number of
// devices for the SANE list: g_dev_cnt, every device found.
int attach_devices(SANE_Device* records, int unused = 0);

// Orders the first g_dev_cnt records: USB scanners (by link type), the
// configured network scanner, the default network scanner (each found by
// its address as a number), the rest. 0 without records.
int ReSortDevice(SANE_Device* records);

// Frees the name and model strings of the kLinkDeviceSlots records and
// zeroes them.
void release_sane_device_records(SANE_Device* records);

}  // namespace velmo
