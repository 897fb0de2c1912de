#include "backend/device/transport_binding.h"

namespace velmo {

void* gLib_Handle_usb = nullptr;
void* gLib_Handle_net = nullptr;
int32_t g_DeviceType = 0;

OpenDeviceOp LOpen_device[kLinkSlots] = {};
FindAvailableDevicesOp LFind_available_devices[kLinkSlots] = {};
CloseDeviceOp LClose_device[kLinkSlots] = {};
ReadOp LRead[kLinkSlots] = {};
WriteOp LWrite[kLinkSlots] = {};
SetEndpointOp Lset_endpoint[kLinkSlots] = {};
SetTimeoutOp Lset_timeout[kLinkSlots] = {};
GetTimeoutOp Lget_timeout[kLinkSlots] = {};
DbgStartOp Lyv_dbg_start[kLinkSlots] = {};
GetStatusFromSpecialPortOp LGetStatusFromSpecialPort[kLinkSlots] = {};
UsbSetDataTotalSizeOp LUSB_SetDataTotalSize[kLinkSlots] = {};
TryConnetToipOp LTryConnetToip[kLinkSlots] = {};
Matcher IsMatch[kLinkSlots] = {};

int GetDeviceType() {
    return g_DeviceType;
}

// Any value outside the three link types selects USB.
int SetDeviceType(int link_type) {
    g_DeviceType = (link_type >= 0 && link_type <= 2) ? link_type : 0;
    return link_type;
}

}  // namespace velmo
