/*
 * Gives the close command one more try over a new connection: a network handle is closed, opened
 * again and sent Set_Close_job once, while a handle on another link fails at once with its device
 * left as it was.
 */
#include "backend/protocol/job_close_relink.h"

#include "backend/core/link_layer_device.h"
#include "backend/core/log_source.h"
#include "backend/device/device_handles.h"
#include "backend/protocol/device_io.h"
#include "backend/protocol/device_status.h"
#include "log/debug_log.h"

namespace velmo {
namespace {
constexpr const char* kLogSource = log_source::kSanei;
}  // namespace

Result<int> resend_close_job_on_fresh_link(SaneLayerDevice* handle) {
    const Failure no_link{SANE_STATUS_IO_ERROR};
    if (device_io::link_of(handle) != kLinkNet) return {no_link, -1};
    DBG_WARN("Close job: the link is gone, sending the close over a new connection\n");
    yvCloseDevice(handle);
    if (yvOpenDevice(handle) != SANE_STATUS_GOOD) {
        DBG_ERR("Close job: no new connection, the scanner keeps the job for now\n");
        return {no_link, -1};
    }
    // The new connection stays open whatever this returns; yvCloseJob closes it.
    return device_io::send_job_command(handle, CommandCode::Set_Close_job);
}

}  // namespace velmo
