// The bound plug-in operations, one slot per link type (0 USB, 1 network,
// 2 reserved and never bound). Every transport call of the backend goes
// through slot GetDeviceType() unless it names its slot explicitly.
#pragma once

#include <sane/sane.h>

#include "backend/core/link_layer_device.h"
#include "backend/device/net_reply_match.h"
#include "transport/common/transport_api.h"

namespace velmo {

inline constexpr int kLinkSlots = 3;

extern void* gLib_Handle_usb;
extern void* gLib_Handle_net;
extern int32_t g_DeviceType;

extern OpenDeviceOp LOpen_device[kLinkSlots];
extern FindAvailableDevicesOp LFind_available_devices[kLinkSlots];
extern CloseDeviceOp LClose_device[kLinkSlots];
extern ReadOp LRead[kLinkSlots];
extern WriteOp LWrite[kLinkSlots];
extern SetEndpointOp Lset_endpoint[kLinkSlots];
extern SetTimeoutOp Lset_timeout[kLinkSlots];
extern GetTimeoutOp Lget_timeout[kLinkSlots];
extern DbgStartOp Lyv_dbg_start[kLinkSlots];
extern GetStatusFromSpecialPortOp LGetStatusFromSpecialPort[kLinkSlots];
extern UsbSetDataTotalSizeOp LUSB_SetDataTotalSize[kLinkSlots];
extern TryConnetToipOp LTryConnetToip[kLinkSlots];

// The matcher handed to each plug-in's enumeration, by link type.
extern Matcher IsMatch[kLinkSlots];

// GOOD when both plug-ins are bound and the configuration was read, else INVAL.
SANE_Status initialization();
int LoadUSBLib();  // 1 bound, 0 an operation missing, -1 not loaded
int LoadNetLib();
int GetDeviceType();
int SetDeviceType(int link_type);
int UsbIdMatch(void* record);

// Unload one plug-in, when loaded, and clear its slot of every table.
void unload_usb_plugin();
void unload_net_plugin();

// Whether (vendor, product) is among the first g_n_list configured pairs.
bool usb_id_listed(uint16_t vendor, uint16_t product);

}  // namespace velmo
