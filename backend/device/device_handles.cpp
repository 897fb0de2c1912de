#include "backend/device/device_handles.h"

#include <strings.h>

#include <cstdint>
#include <new>

#include "backend/core/log_source.h"
#include "backend/device/device_discovery.h"
#include "backend/device/scanner_holders.h"
#include "backend/device/transport_binding.h"
#include "backend/device/transport_settings.h"
#include "backend/imaging/shared_tables.h"
#include "log/debug_log.h"

namespace velmo {

SaneLayerDevice* g_sane_layer_dev_list = nullptr;

namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr uint64_t kDefaultTimeoutMs = 1000;
using log::low_bits;

}  // namespace

LinkLayerDevice* FindLinkDevice(const char* name) {
    // An empty name asks for the first available device, as the SANE loader
    // passes for a bare backend name ("-d velmo").
    if (name == nullptr || name[0] == '\0')
        return g_dev_cnt > 0 ? &g_link_layer_device_list[0] : nullptr;
    for (uint32_t i = 0; i < g_dev_cnt && i < kLinkDeviceSlots; ++i) {
        if (strcasecmp(name, g_link_layer_device_list[i].name) == 0) {
            return &g_link_layer_device_list[i];
        }
    }
    return nullptr;
}

SANE_Status yvOpenSANE(const char* name, SaneLayerDevice** handle) {
    LinkLayerDevice* record = FindLinkDevice(name);
    DBG_INFO("Run into yvOpenSANE\n");
    if (record == nullptr) {
        DBG_ERR("%s not exist\n", name != nullptr ? name : "(null)");
        return SANE_STATUS_INVAL;
    }
    DBG_INFO("device number: %d\n", static_cast<int>(record->device_number));
    DBG_INFO("device ip: 0x%04x\n", record->device_number);
    DBG_INFO("device devicename: %s\n", record->name);
    DBG_INFO("link type: %d\n", record->link_type);

    auto* opened = new (std::nothrow) SaneLayerDevice{};
    if (opened == nullptr) {
        DBG_ERR("Allocate memory fail\n");
        return SANE_STATUS_NO_MEM;
    }
    opened->device_opened = 0;
    opened->link_record = *record;
    opened->link_layer_dev = &opened->link_record;
    opened->next = g_sane_layer_dev_list;
    g_sane_layer_dev_list = opened;
    *handle = opened;
    DBG_INFO("Handle opened: %x\n", low_bits(opened));
    return SANE_STATUS_GOOD;
}

namespace {

// A silence_ms of 0 drains for the whole drain time-out. True when the
// plug-in ended the drain after the silence.
bool close_device(SaneLayerDevice* handle, uint64_t silence_ms) {
    DBG_INFO("Run into yvCloseDevice\n");
    // The handle's own plug-in: another handle may be open on the other
    // link type, and its connection is not this one's to close. Only a
    // handle that opened its device (and so holds the scanner) touches the
    // connection and its time-outs: another handle of the same scanner may
    // be in the middle of a page.
    const TransportOps& ops = transport_ops(*handle->link_layer_dev);
    bool silent = false;
    if (handle->device_opened == 1) {
        for (int selector : {0, 1, 3, 2})
            set_transport_timeout(*handle->link_layer_dev, selector, kDefaultTimeoutMs);
        const auto number = static_cast<int32_t>(handle->link_layer_dev->device_number);
        if (silence_ms > 0 && ops.LClose_device_after_silence != nullptr) {
            silent = ops.LClose_device_after_silence(number, silence_ms) == 0;
        } else if (ops.LClose_device != nullptr) {
            ops.LClose_device(number, 1);
        }
        handle->device_opened = 0;
    }
    DBG_INFO("in close--device_opened: %d\n", handle->device_opened);
    return silent;
}

}  // namespace

void yvCloseDevice(SaneLayerDevice* handle) {
    close_device(handle, 0);
}

bool close_device_after_silence(SaneLayerDevice* handle, uint64_t silence_ms) {
    return close_device(handle, silence_ms);
}

void yvCloseSANE(SaneLayerDevice* handle) {
    DBG_INFO("Run into yvCloseSANE\n");
    DBG_INFO("g_sane_layer_dev_list: %x, handle: %x\n", low_bits(g_sane_layer_dev_list),
             low_bits(handle));
    if (handle->device_opened == 1) yvCloseDevice(handle);
    release_scanner(handle);
    // The data files' tables are shared by every handle: after the last one
    // the next open reads them again.
    if (g_sane_layer_dev_list == handle && handle->next == nullptr) release_shared_tables();

    if (g_sane_layer_dev_list == handle) {
        g_sane_layer_dev_list = handle->next;
        delete handle;
        return;
    }
    DBG_INFO("Before while\n");
    for (SaneLayerDevice* before = g_sane_layer_dev_list; before != nullptr;
         before = before->next) {
        if (before->next == handle) {
            before->next = handle->next;
            delete handle;
            return;
        }
    }
}

void yvExit() {
    DBG_INFO("Enter in yvExit\n");
    if (gLib_Handle_usb != nullptr) {
        DBG_INFO("Enter in yvExi=11=t\n");
        unload_usb_plugin();
    }
    if (gLib_Handle_net != nullptr) {
        DBG_INFO("Enter in yvExit==22==\n");
        unload_net_plugin();
    }
    if (g_sane_layer_dev_list != nullptr) {
        DBG_INFO("Enter in yvExit==33===\n");
        while (SaneLayerDevice* handle = g_sane_layer_dev_list) {
            g_sane_layer_dev_list = handle->next;
            release_scanner(handle);
            delete handle;
        }
    }
}

}  // namespace velmo
