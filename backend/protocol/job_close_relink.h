// The close command of a job whose network link dropped under it.
#pragma once

#include "backend/core/handle.h"
#include "backend/core/result.h"

namespace velmo {

// Called when the close command could not be written: on the network the
// link has most likely dropped (mid-page), and a scanner that never hears
// the close keeps the job and turns the next job request away as busy. So
// the dead connection is closed, a fresh one opened within the connect
// budget, and the close command sent over it. Returns the bytes the
// command took, or IO_ERROR (reporting -1, or the failed write's code) when
// there was no fresh connection (logged), on USB, where there is no link to
// open anew, or when the command did not go out again.
Result<int> resend_close_job_on_fresh_link(SaneLayerDevice* handle);

}  // namespace velmo
