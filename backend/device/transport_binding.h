// The bound plug-in operations, one table per link type (0 USB, 1 network,
// 2 reserved and never bound). A handle's transport calls go through the
// table of its own device's link type; enumeration and the probe of a
// configured address name their table explicitly.
#pragma once

#include <sane/sane.h>

#include "backend/core/link_layer_device.h"
#include "backend/device/net_reply_match.h"
#include "transport/common/transport_api.h"

namespace velmo {

inline constexpr int kLinkSlots = 3;

extern void* gLib_Handle_usb;
extern void* gLib_Handle_net;

// The operations of one plug-in, bound by their exported names. An
// operation the plug-in lacks, or a table never bound, is null.
struct TransportOps {
    OpenDeviceOp LOpen_device = nullptr;
    FindAvailableDevicesOp LFind_available_devices = nullptr;
    CloseDeviceOp LClose_device = nullptr;
    ReadOp LRead = nullptr;
    WriteOp LWrite = nullptr;
    SetEndpointOp Lset_endpoint = nullptr;
    SetTimeoutOp Lset_timeout = nullptr;
    GetTimeoutOp Lget_timeout = nullptr;
    DbgStartOp Lyv_dbg_start = nullptr;
    GetStatusFromSpecialPortOp LGetStatusFromSpecialPort = nullptr;
    UsbSetDataTotalSizeOp LUSB_SetDataTotalSize = nullptr;
    TryConnetToipOp LTryConnetToip = nullptr;
    SetUnechoedScannersOp Lset_unechoed_scanners = nullptr;
    // Optional: a plug-in built without them leaves them null, and binding
    // still succeeds.
    SetDeviceTimeoutOp Lset_device_timeout = nullptr;
    GetDeviceTimeoutOp Lget_device_timeout = nullptr;
    UsbSetDeviceDataTotalSizeOp LUSB_SetDeviceDataTotalSize = nullptr;
    // Optional, network only: without it every close drains for the whole
    // drain time-out, as before.
    CloseDeviceAfterSilenceOp LClose_device_after_silence = nullptr;
};

// Written only while a plug-in is bound or unloaded (sane_init, sane_exit);
// read by every thread in between.
extern TransportOps g_transport_ops[kLinkSlots];

// The table serving a device of link_type; a value outside the link types
// selects USB.
TransportOps& transport_ops(int link_type);
TransportOps& transport_ops(const LinkLayerDevice& device);

// Whether both plug-ins are bound with their per-device operations: then
// every transfer setting reaches one scanner only, and two scanners of one
// plug-in may scan at once. Otherwise one scan per plug-in at a time.
bool per_device_operations();

// The matcher handed to each plug-in's enumeration, by link type.
extern Matcher IsMatch[kLinkSlots];

// GOOD when both plug-ins are bound and the configuration was read, else INVAL.
SANE_Status initialization();
// GOOD when the plug-in is loaded and every operation bound; INVAL when it
// could not be loaded or lacks an operation (the log says which).
SANE_Status LoadUSBLib();
SANE_Status LoadNetLib();
int UsbIdMatch(void* record);

// Unload one plug-in, when loaded, and clear its table.
void unload_usb_plugin();
void unload_net_plugin();

// Whether (vendor, product) is among the first g_n_list configured pairs.
bool usb_id_listed(uint16_t vendor, uint16_t product);

}  // namespace velmo
