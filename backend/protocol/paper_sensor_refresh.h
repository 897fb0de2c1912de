// The thread that keeps a feeder handle's page-loaded sensor fresh while the
// handle is idle: at most one status exchange every 5 s, and only while a
// front end reads the option. It takes the scanner only when no handle holds
// it and on the network only while the status port says the scanner is not
// busy, so it never disturbs a scan; otherwise the sensor keeps the last
// reply's answer.
#pragma once

#include "backend/core/handle.h"

namespace velmo {

// Front end's thread: sane_open starts it for a handle whose page-loaded
// option is active, sane_close stops and joins it before anything else.
void start_paper_sensor(SaneLayerDevice* handle);
void stop_paper_sensor(SaneLayerDevice* handle);

}  // namespace velmo
