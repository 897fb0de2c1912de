#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// The status an entry point returns: CANCELLED for a handle whose scan was
// cancelled (which also arms the second step of the cancel protocol),
// otherwise the status unchanged.
SANE_Status return_status(SaneLayerDevice* handle, SANE_Status status);

}  // namespace velmo
