// The installed network plug-in, loaded the way the backend loads it, with
// the operations velmo-discover calls.
#pragma once

#include <memory>
#include <string>

#include "transport/common/transport_api.h"

namespace velmo::discover {

struct NetPluginOps {
    FindAvailableDevicesOp find_available_devices = nullptr;
    GetStatusFromSpecialPortOp get_status_from_special_port = nullptr;
    OpenDeviceOp open_device = nullptr;
    CloseDeviceOp close_device = nullptr;
    ReadOp read = nullptr;
    WriteOp write = nullptr;
    SetTimeoutOp set_timeout = nullptr;
};

class NetPlugin {
  public:
    // Loads the plug-in from its fixed path (below VELMO_ROOT when set);
    // null with the reason in error when it or one of its operations is
    // missing.
    static std::unique_ptr<NetPlugin> load(std::string* error);
    ~NetPlugin();
    NetPlugin(const NetPlugin&) = delete;
    NetPlugin& operator=(const NetPlugin&) = delete;

    const NetPluginOps& ops() const { return ops_; }

  private:
    explicit NetPlugin(void* library) : library_(library) {}
    void* library_;
    NetPluginOps ops_;
};

}  // namespace velmo::discover
