// The real USB plug-in, loaded from the staging tree the way the backend
// loads it, with its log going to a file the test can read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/plugins/plugin_library.h"
#include "transport/common/transport_api.h"

namespace velmo::usbbed {

struct UsbPlugin {
    FindAvailableDevicesOp Find_available_devices = nullptr;
    OpenDeviceOp Open_device = nullptr;
    CloseDeviceOp Close_device = nullptr;
    ReadOp Read = nullptr;
    WriteOp Write = nullptr;
    SetEndpointOp set_endpoint = nullptr;
    SetTimeoutOp set_timeout = nullptr;
    GetTimeoutOp get_timeout = nullptr;
    DbgStartOp yv_dbg_start = nullptr;
    GetStatusFromSpecialPortOp GetStatusFromSpecialPort = nullptr;
    UsbSetDataTotalSizeOp USB_SetDataTotalSize = nullptr;
    SetDeviceTimeoutOp set_device_timeout = nullptr;
    GetDeviceTimeoutOp get_device_timeout = nullptr;
    UsbSetDeviceDataTotalSizeOp USB_SetDeviceDataTotalSize = nullptr;
    void (*clear_unread_data)(int32_t) = nullptr;
    char* (*ReturnModelName)(const char*, char*) = nullptr;
    char (*gSerialNumWithDevIndex)[16] = nullptr;

    // Loaded once and never unloaded: at the process's end the plug-in's
    // own teardown would run after the emulated bus is gone.
    static UsbPlugin& instance() {
        static UsbPlugin* const plugin = new UsbPlugin;
        return *plugin;
    }

  private:
    template <typename T>
    void bind(T& slot, const char* name) {
        library_.bind(slot, name);
        if (slot == nullptr) throw std::runtime_error(std::string("plug-in lacks ") + name);
    }

    UsbPlugin()
        : library_(std::string(VELMO_STAGE_DIR) + VELMO_PLUGIN_DIR + "/libtrvusb-ulmar.so") {
        if (!library_.loaded()) throw std::runtime_error(library_.error());
        bind(Find_available_devices, "Find_available_devices");
        bind(Open_device, "Open_device");
        bind(Close_device, "Close_device");
        bind(Read, "Read");
        bind(Write, "Write");
        bind(set_endpoint, "set_endpoint");
        bind(set_timeout, "set_timeout");
        bind(get_timeout, "get_timeout");
        bind(yv_dbg_start, "yv_dbg_start");
        bind(GetStatusFromSpecialPort, "GetStatusFromSpecialPort");
        bind(USB_SetDataTotalSize, "USB_SetDataTotalSize");
        bind(set_device_timeout, "set_device_timeout");
        bind(get_device_timeout, "get_device_timeout");
        bind(USB_SetDeviceDataTotalSize, "USB_SetDeviceDataTotalSize");
        bind(clear_unread_data, "clear_unread_data");
        bind(ReturnModelName, "ReturnModelName");
        bind(gSerialNumWithDevIndex, "gSerialNumWithDevIndex");
    }

    test::PluginLibrary library_;
};

}  // namespace velmo::usbbed
