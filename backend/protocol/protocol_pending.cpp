// Stand-ins for the scanner protocol and job control until they are built:
// each reports UNSUPPORTED, so a scan stops at the first step that needs them.
#include "backend/core/log_source.h"
#include "backend/protocol/device_status.h"
#include "backend/protocol/job_control.h"
#include "backend/protocol/parameter_block.h"
#include "backend/protocol/scan_geometry.h"
#include "log/debug_log.h"

namespace velmo {
namespace {
constexpr const char* kLogSource = log_source::kSanei;

SANE_Status not_built(const char* operation) {
    DBG_ERR("%s is not available in this build\n", operation);
    return SANE_STATUS_UNSUPPORTED;
}
}  // namespace

JobId JobID = kBusyJobId;
std::atomic<int32_t> g_ScanFinished{0};

SANE_Status yvUDPCheckBusy(SaneLayerDevice*) {
    return not_built("yvUDPCheckBusy");
}
SANE_Status yvOpenDevice(SaneLayerDevice*) {
    return not_built("yvOpenDevice");
}
SANE_Status yvCheckDeviceStatus(SaneLayerDevice*) {
    return not_built("yvCheckDeviceStatus");
}
void ClearData(SaneLayerDevice*) {}
void yvSetParameters(SaneLayerDevice*) {
    not_built("yvSetParameters");
}
uint32_t chooseDPI(uint32_t, uint32_t) {
    return 300;
}
SANE_Status yvJudgeScanParameters(SaneLayerDevice*) {
    return not_built("yvJudgeScanParameters");
}
SANE_Status yvSendParameters(SaneLayerDevice*) {
    return not_built("yvSendParameters");
}
SANE_Status yvGetJobID(SaneLayerDevice*) {
    return not_built("yvGetJobID");
}
SANE_Status yvScanFinish(SaneLayerDevice*) {
    return not_built("yvScanFinish");
}
SANE_Status yvCancelScan(SaneLayerDevice*) {
    return not_built("yvCancelScan");
}
SANE_Status yvReset(SaneLayerDevice*) {
    return not_built("yvReset");
}

// No job can be held while job control is missing, so there is none to close.
SANE_Status yvCloseJob(SaneLayerDevice*) {
    return SANE_STATUS_GOOD;
}

}  // namespace velmo
