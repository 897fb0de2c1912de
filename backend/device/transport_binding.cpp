// Loading the two transport plug-ins and binding their operations by name.
#include "backend/device/transport_binding.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "backend/core/link_layer_device.h"
#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/device/plugin_log.h"
#include "log/debug_log.h"
#include "transport/common/system_library.h"
#include "transport/common/system_path.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr char kUsbPluginPath[] = VELMO_PLUGIN_DIR "/libtrvusb-ulmar.so";
constexpr char kNetPluginPath[] = VELMO_PLUGIN_DIR "/libtrvnet-ulmar.so";

constexpr int kUsbEndpointInSelector = 1;
constexpr int kUsbEndpointOutSelector = 0;
constexpr int kUsbEndpointIn = 0x82;
constexpr int kUsbEndpointOut = 0x02;
constexpr int kNetPort = 53550;

// Binds one operation into its slot. A missing symbol leaves the slot null,
// logs the loader's message and marks the result incomplete; binding goes on.
template <typename Op>
void bind(void* library, const char* symbol, Op& slot, const char* failure_format, int& result) {
    void* address = dlsym(library, symbol);
    const char* error = dlerror();
    if (error != nullptr) {
        DBG_INFO(failure_format, error);
        result = 0;
        slot = nullptr;
        return;
    }
    slot = reinterpret_cast<Op>(address);
}

// Binds an operation a plug-in may lack: a missing one leaves the slot null
// without a log line or a failed result.
template <typename Op>
void bind_optional(void* library, const char* symbol, Op& slot) {
    dlerror();
    void* address = dlsym(library, symbol);
    slot = dlerror() == nullptr ? reinterpret_cast<Op>(address) : nullptr;
}

void bind_device_timeouts(void* library, TransportOps& ops) {
    bind_optional(library, "set_device_timeout", ops.Lset_device_timeout);
    bind_optional(library, "get_device_timeout", ops.Lget_device_timeout);
}

// The library at path, loaded now unless it is loaded already; null when the
// loader cannot load it, or when a tree of VELMO_ROOT holds it where others
// could have put it.
void* load_plugin(void*& handle, const char* fixed_path) {
    if (handle == nullptr) {
        std::string refusal;
        handle = load_system_library(fixed_path, RTLD_LAZY, &refusal);
        if (handle == nullptr) {
            if (!refusal.empty()) DBG_ERR("plug-in refused: %s\n", refusal.c_str());
            DBG_ERR("Failed to load %s.\n", system_path(fixed_path).c_str());
        }
    }
    return handle;
}

// The operations both plug-ins provide, bound into one table.
void bind_common_transfers(void* library, TransportOps& ops, int& result) {
    bind(library, "Open_device", ops.LOpen_device, "Loaded Open_device error %s", result);
    bind(library, "Find_available_devices", ops.LFind_available_devices,
         "Loaded Find_available_devices error %s", result);
    bind(library, "Close_device", ops.LClose_device, "Loaded Close_device error %s", result);
    bind(library, "Read", ops.LRead, "Loaded Read error %s", result);
    bind(library, "Write", ops.LWrite, "Loaded Write error %s", result);
}

void unload(void*& handle, int slot) {
    // The library may stay loaded after dlclose (another user holds it), and
    // it would keep the stream it was handed beyond the stream's close.
    withdraw_log_stream(slot);
    dlclose(handle);
    handle = nullptr;
    // The operations pointed into the library just unloaded.
    g_transport_ops[slot] = TransportOps{};
}

}  // namespace

SANE_Status initialization() {
    DBG_INFO("Run into initialization\n");
    if (LoadUSBLib() == SANE_STATUS_GOOD) return ReadConfigFile();
    return SANE_STATUS_INVAL;
}

SANE_Status LoadUSBLib() {
    void* library = load_plugin(gLib_Handle_usb, kUsbPluginPath);
    if (library == nullptr) return SANE_STATUS_INVAL;
    IsMatch[kLinkUsb] = UsbIdMatch;
    dlerror();

    TransportOps& ops = g_transport_ops[kLinkUsb];
    int result = 1;
    DBG_INFO("Test 1\n");
    bind_common_transfers(library, ops, result);

    DBG_INFO("Test 2\n");
    bind(library, "set_endpoint", ops.Lset_endpoint, "Loaded set_endpoint error %s", result);
    if (ops.Lset_endpoint != nullptr) {
        ops.Lset_endpoint(kUsbEndpointInSelector, kUsbEndpointIn);
        ops.Lset_endpoint(kUsbEndpointOutSelector, kUsbEndpointOut);
    }

    DBG_INFO("Test 3\n");
    bind(library, "set_timeout", ops.Lset_timeout, "Loaded set_timeout error %s", result);
    bind(library, "get_timeout", ops.Lget_timeout, "Loaded get_timeout error %s", result);
    bind(library, "yv_dbg_start", ops.Lyv_dbg_start, "Loaded yv_dbg_start error %s", result);
    bind(library, "USB_SetDataTotalSize", ops.LUSB_SetDataTotalSize,
         "Loaded LUSB_SetDataTotalSize %s", result);
    bind(library, "GetStatusFromSpecialPort", ops.LGetStatusFromSpecialPort,
         "Loaded GetStatusFromSpecialPort error %s", result);
    bind_device_timeouts(library, ops);
    bind_optional(library, "USB_SetDeviceDataTotalSize", ops.LUSB_SetDeviceDataTotalSize);
    return result == 1 ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
}

SANE_Status LoadNetLib() {
    void* library = load_plugin(gLib_Handle_net, kNetPluginPath);
    if (library == nullptr) return SANE_STATUS_INVAL;
    IsMatch[kLinkNet] = NetReplyMatch;
    IsMatch[2] = NetReplyMatch;

    TransportOps& ops = g_transport_ops[kLinkNet];
    int result = 1;
    dlerror();
    DBG_INFO("Test 1\n");
    bind_common_transfers(library, ops, result);

    DBG_INFO("Test 2\n");
    bind(library, "set_endpoint", ops.Lset_endpoint, "Loaded set_endpoint error %s", result);
    if (ops.Lset_endpoint != nullptr) ops.Lset_endpoint(0, kNetPort);

    DBG_INFO("Test 3\n");
    bind(library, "set_timeout", ops.Lset_timeout, "Loaded set_timeout error %s", result);
    bind(library, "get_timeout", ops.Lget_timeout, "Loaded get_timeout error %s", result);
    bind(library, "TryConnetToip", ops.LTryConnetToip, "Loaded TryConnetToip error %s", result);
    bind(library, "yv_dbg_start", ops.Lyv_dbg_start, "Loaded yv_dbg_start error %s", result);
    bind(library, "GetStatusFromSpecialPort", ops.LGetStatusFromSpecialPort,
         "Loaded GetStatusFromSpecialPort error %s", result);
    bind(library, "set_unechoed_scanners", ops.Lset_unechoed_scanners,
         "Loaded set_unechoed_scanners error %s", result);
    if (ops.Lset_unechoed_scanners != nullptr) {
        ops.Lset_unechoed_scanners(reinterpret_cast<const int32_t*>(g_no_tick_echo),
                                   g_n_no_tick_echo);
    }

    bind_device_timeouts(library, ops);
    bind_optional(library, "Close_device_after_silence", ops.LClose_device_after_silence);
    DBG_INFO("Test 4,retval==%d\n", result);
    return result == 1 ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
}

bool per_device_operations() {
    const TransportOps& usb = g_transport_ops[kLinkUsb];
    const TransportOps& net = g_transport_ops[kLinkNet];
    return usb.Lset_device_timeout != nullptr && usb.Lget_device_timeout != nullptr &&
           usb.LUSB_SetDeviceDataTotalSize != nullptr && net.Lset_device_timeout != nullptr &&
           net.Lget_device_timeout != nullptr;
}

void unload_usb_plugin() {
    if (gLib_Handle_usb != nullptr) unload(gLib_Handle_usb, kLinkUsb);
}

void unload_net_plugin() {
    if (gLib_Handle_net != nullptr) unload(gLib_Handle_net, kLinkNet);
}

}  // namespace velmo
