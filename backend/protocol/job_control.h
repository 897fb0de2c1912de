// The scan job from the identifier request to the close command.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>

#include "backend/core/handle.h"
#include "log/debug_log.h"
#include "wire/wire_format.h"

namespace velmo {

// The job identifier, the job's running flag and the finish flag are the
// handle's (handle->scan.JobID, job_running, scan_finished).

// Requests a job identifier, or keeps the one still held (GOOD).
SANE_Status yvGetJobID(SaneLayerDevice* handle);
// Sends the finish command: scan_status 5, kReaderFetching cleared. Read
// thread or front-end thread (feeder read path), only once every line of
// the page arrived: a sent finish marks the connection's page whole.
SANE_Status yvScanFinish(SaneLayerDevice* handle);
// EOF when the finish command was sent already (nothing is sent then),
// GOOD when the cancel command went out, IO_ERROR on failure.
SANE_Status yvCancelScan(SaneLayerDevice* handle);
// Ends the page (waiting for its threads), sends the close command, closes
// the device and ends the job (its rings go); nothing when the handle holds
// no job.
SANE_Status yvCloseJob(SaneLayerDevice* handle);
SANE_Status yvReset(SaneLayerDevice* handle);

}  // namespace velmo

extern "C" {
// yvReset for front ends, which hold the handle as a SANE_Handle. Nothing
// in the backend calls it.
VELMO_EXPORT SANE_Status yvReset(SANE_Handle handle) noexcept;
}
