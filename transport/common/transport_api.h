// The operations both transport plug-ins export under these plain names, and
// the pointer types the backend binds them to.
#pragma once

#include <cstdint>
#include <cstdio>

#include "log/debug_log.h"

extern "C" {

// Judges one received record (a zero-filled 512-byte datagram buffer on the
// network); exactly 1 accepts it.
typedef int (*Matcher)(void* record);

VELMO_EXPORT int Find_available_devices(int32_t* ids, char** names, Matcher matcher,
                                        int max) noexcept;
VELMO_EXPORT int Open_device(int32_t device_number, int argument) noexcept;
VELMO_EXPORT int Close_device(int32_t device_number, int argument) noexcept;
VELMO_EXPORT int Read(int32_t device_number, unsigned char* buffer, int length) noexcept;
VELMO_EXPORT int Write(int32_t device_number, unsigned char* buffer, int length) noexcept;
VELMO_EXPORT void set_endpoint(int selector, int value) noexcept;
VELMO_EXPORT int set_timeout(int selector, uint64_t ms) noexcept;
VELMO_EXPORT uint64_t get_timeout(int selector) noexcept;
VELMO_EXPORT int GetStatusFromSpecialPort(int32_t device_number, unsigned char* record) noexcept;
VELMO_EXPORT void clear_unread_data(int32_t device_number) noexcept;
VELMO_EXPORT int64_t GetTickCount() noexcept;

// USB plug-in only.
VELMO_EXPORT void USB_SetDataTotalSize(int64_t total) noexcept;

// Network plug-in only.
VELMO_EXPORT int TryConnetToip(uint32_t address, Matcher matcher) noexcept;

}  // extern "C"

namespace velmo {

using FindAvailableDevicesOp = decltype(&Find_available_devices);
using OpenDeviceOp = decltype(&Open_device);
using CloseDeviceOp = decltype(&Close_device);
using ReadOp = decltype(&Read);
using WriteOp = decltype(&Write);
using SetEndpointOp = decltype(&set_endpoint);
using SetTimeoutOp = decltype(&set_timeout);
using GetTimeoutOp = decltype(&get_timeout);
using DbgStartOp = decltype(&yv_dbg_start);
using GetStatusFromSpecialPortOp = decltype(&GetStatusFromSpecialPort);
using UsbSetDataTotalSizeOp = decltype(&USB_SetDataTotalSize);
using TryConnetToipOp = decltype(&TryConnetToip);

}  // namespace velmo
