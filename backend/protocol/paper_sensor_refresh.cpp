#include "backend/protocol/paper_sensor_refresh.h"

#include <chrono>

#include "backend/core/log_source.h"
#include "backend/device/device_handles.h"
#include "backend/device/scanner_holders.h"
#include "backend/options/options.h"
#include "backend/protocol/device_status.h"
#include "log/debug_log.h"
#include "transport/common/tick_count.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr auto kRefreshEvery = std::chrono::seconds(5);

bool idle(const SaneLayerDevice* handle) {
    ScanPhase phase = handle->scan.page.phase();
    return handle->call_gate.held_by() == FrontEndCall::none &&
           handle->scan.job_running.load() == 0 && handle->device_opened == 0 &&
           (phase == ScanPhase::idle || phase == ScanPhase::delivered ||
            phase == ScanPhase::cancelled || phase == ScanPhase::failed ||
            phase == ScanPhase::staged_blank || phase == ScanPhase::staged_lost);
}

// One status exchange on the handle's own connection, opened and closed
// for it, under the sensor's busy lock so that the handle's own start
// waits. The handle's device fields are touched only after the scanner was
// taken: the front end changes them only while it holds the scanner.
void refresh(SaneLayerDevice* handle) {
    std::lock_guard refreshing(handle->paper_sensor.busy);
    if (!hold_scanner_if_free(handle)) return;
    // On the network the job connection is opened only for a scanner whose
    // status port says it is free: a scan from another host goes on
    // undisturbed.
    const bool free =
        handle->link_layer_dev->link_type != kLinkNet || yvUDPCheckBusy(handle) == SANE_STATUS_GOOD;
    if (idle(handle) && free && yvOpenDevice(handle) == SANE_STATUS_GOOD) {
        if (!query_device_status(handle).ok())
            DBG_WARN("page-loaded: no status reply, the sensor keeps its last answer\n");
        yvCloseDevice(handle);
    }
    release_scanner(handle);
}

void* refresher(void* argument) {
    auto* handle = static_cast<SaneLayerDevice*>(argument);
    PaperSensor& sensor = handle->paper_sensor;
    std::unique_lock lock(sensor.mutex);
    while (!sensor.stop) {
        const int64_t wanted = sensor.wanted_ms.load();
        if (wanted >= 0 && tick_count_ms() - wanted < kPaperSensorWatchMs) {
            lock.unlock();
            refresh(handle);
            lock.lock();
        }
        sensor.wake.wait_for(lock, kRefreshEvery, [&] { return sensor.stop; });
    }
    return nullptr;
}

}  // namespace

void start_paper_sensor(SaneLayerDevice* handle) {
    if ((handle->opt_table[OPT_PAGE_LOADED].cap & SANE_CAP_INACTIVE) != 0) return;
    if (!handle->paper_sensor.thread.start(refresher, handle))
        DBG_ERR("page-loaded: the refresh thread could not be started\n");
}

void stop_paper_sensor(SaneLayerDevice* handle) {
    PaperSensor& sensor = handle->paper_sensor;
    if (!sensor.thread.running()) return;
    {
        std::lock_guard lock(sensor.mutex);
        sensor.stop = true;
    }
    sensor.wake.notify_all();
    sensor.thread.join();
}

}  // namespace velmo
