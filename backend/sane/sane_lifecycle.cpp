// sane_init, sane_exit, sane_get_devices, sane_open and sane_close.

#include <cstdint>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/device/default_device.h"
#include "backend/device/device_discovery.h"
#include "backend/device/device_handles.h"
#include "backend/device/plugin_log.h"
#include "backend/device/transport_binding.h"
#include "backend/feeder/page_files.h"
#include "backend/options/options.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/protocol/job_control.h"
#include "backend/protocol/paper_sensor_refresh.h"
#include "backend/sane/cancel.h"
#include "backend/sane/entry_points.h"
#include "backend/sane/return_status.h"
#include "backend/sane/site_defaults.h"
#include "backend/sane/trace_file.h"
#include "log/debug_log.h"

using namespace velmo;

namespace {

constexpr const char* kLogSource = log_source::kBrisa;
constexpr SANE_Int kVersionCode = 0x01030001;

void close_trace_file() {
    // The plug-ins give the stream back first: they must never write to it
    // after the close below.
    withdraw_log_stream();
    if (debug_file == nullptr) return;
    velmo::log::stop();
    std::fclose(debug_file);
    debug_file = nullptr;
}

void start_trace() {
    // A second sane_init without sane_exit starts the trace afresh.
    close_trace_file();
    debug_file = open_trace_file();
    if (debug_file != nullptr) yv_dbg_start(debug_file, debug_file, debug_file);
}

}  // namespace

extern "C" {

SANE_Status sane_velmo_init(SANE_Int* version_code, SANE_Auth_Callback) noexcept {
    start_trace();
    DBG_INFO("Run into sane_init\n");
    if (version_code != nullptr) *version_code = kVersionCode;

    SANE_Status result = initialization();
    if (result == SANE_STATUS_GOOD) share_log_stream(debug_file);
    if (result != SANE_STATUS_GOOD) {
        // The backend is unusable now, and the SANE loader does not call
        // sane_exit after a failed sane_init: release what was loaded.
        unload_usb_plugin();
        unload_net_plugin();
    }
    CreateTempPath();
    return return_status(nullptr, result);
}

void sane_velmo_exit() noexcept {
    DBG_INFO("Run into sane_exit\n");
    // Handles still open are closed properly first, so that no device stays
    // open in a plug-in that is about to be unloaded.
    while (g_sane_layer_dev_list != nullptr) sane_velmo_close(g_sane_layer_dev_list);
    yvExit();
    release_sane_device_records(g_sane_device_list_array);
    for (const SANE_Device*& entry : g_sane_device_list) entry = nullptr;
    g_DevicesAttached = 0;
    set_page_file_directory(UniqueFd(), "");
    close_trace_file();
}

SANE_Status sane_velmo_get_devices(const SANE_Device*** device_list, SANE_Bool) noexcept {
    DBG_INFO("Run into sane_get_devices\n");
    // Without a place for the list the caller can make nothing of it, so
    // the (slow) search is not even started.
    if (device_list == nullptr) {
        DBG_ERR("sane_get_devices: no place for the device list\n");
        return SANE_STATUS_INVAL;
    }
    g_DevicesAttached = 1;
    int n = attach_devices(g_sane_device_list_array);
    for (int i = 0; i < kSaneDeviceSlots; ++i) {
        g_sane_device_list[i] = i < n ? &g_sane_device_list_array[i] : nullptr;
    }
    *device_list = g_sane_device_list;
    DBG_INFO("How many devices: %d\n", n);
    DBG_INFO("Return after attach_devices\n");
    return SANE_STATUS_GOOD;
}

SANE_Status sane_velmo_open(SANE_String_Const name, SANE_Handle* handle) noexcept {
    DBG_INFO("Run into sane_open\n");
    // A handle the caller never gets could only be freed at sane_exit, and
    // its default line would be written for nothing.
    if (handle == nullptr) {
        DBG_ERR("sane_open: no place for the handle\n");
        return SANE_STATUS_INVAL;
    }
    if (g_DevicesAttached == 0) {
        DBG_INFO("sane_get_devices didn't be called before\n");
        attach_devices(nullptr);
    }
    SaneLayerDevice* opened = nullptr;
    SANE_Status result = yvOpenSANE(name, &opened);
    if (result == SANE_STATUS_GOOD) {
        initOptions(opened);
        apply_site_defaults(opened);
        start_paper_sensor(opened);
        remember_default_device(*opened->link_layer_dev);
        *handle = opened;
    }
    DBG_INFO("handle: %p\n", static_cast<void*>(opened));
    DBG_INFO("handle: %x\n", velmo::log::low_bits(opened));
    return return_status(nullptr, result);
}

void sane_velmo_close(SANE_Handle handle) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    DBG_INFO("Run into sane_close\n");
    if (device == nullptr) return;
    // Held to the end: a cancel from a signal handler meanwhile takes the
    // signal path, and the handle goes with the close. A close from a
    // signal handler that interrupted a call of this handle goes on at once.
    device->call_gate.enter(FrontEndCall::close);
    stop_paper_sensor(device);
    settle_deferred_cancel(device);
    // A pipeline thread waiting for the other one wakes at the cancel.
    if (device->scan.page.reading()) Cancel_Scanning(device);
    // Stopped rather than only joined: a processing thread whose image the
    // front end never took waits for the delivery otherwise.
    end_page(device, PageEnd::stop);
    yvCloseJob(device);
    // A staged page that was left half read keeps no page file open.
    CloseTmpFile(device->scan.page_files);
    end_job(device);
    yvCloseSANE(device);
    DBG_INFO("Exit from sane_close\n");
}

}  // extern "C"
