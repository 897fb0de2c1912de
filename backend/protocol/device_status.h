// Reaching the scanner before a scan: the busy check over the status port,
// opening the transport device and the device status query.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"
#include "backend/core/result.h"
#include "wire/wire_format.h"

namespace velmo {

// 0 ready, 3 busy, or the status that forbids a scan (6, 8, 9).
SANE_Status yvUDPCheckBusy(SaneLayerDevice* handle);
// Asks the side channel that never touches the job connection (the network
// status port, the USB status exchange) whether the feeder is jammed
// (JAMMED) or its cover open (COVER_OPEN); GOOD for anything else, a failed
// ask or silence included. Bounded by the side channel's own wait, a few
// seconds. The read thread, between two tries of a page's first line.
SANE_Status side_channel_feeder_fault(SaneLayerDevice* handle);
// Opens the handle's transport device and drains stale input (ClearData,
// with clear_silence_ms as its silence window).
SANE_Status yvOpenDevice(SaneLayerDevice* handle, uint64_t clear_silence_ms = 0);
// One status query of the open device. Front-end thread (sane_start) or the
// read thread (after a failed image read), never both for one scan.
SANE_Status yvCheckDeviceStatus(SaneLayerDevice* handle);
// The status exchange of yvCheckDeviceStatus without judging the reply:
// the decoded reply, or IO_ERROR. Every reply also sets the handle's
// page-loaded sensor.
Result<StatusReply> query_device_status(SaneLayerDevice* handle);
// Discards what the freshly opened device still holds from an earlier job:
// reads until one finds nothing for 500 ms. With a silence window (the
// page before came whole and its connection closed silent), the clear ends
// when nothing comes within silence_ms; a byte within them brings the
// whole clear back.
void ClearData(SaneLayerDevice* handle, uint64_t silence_ms = 0);

}  // namespace velmo
