// The free-memory check before a page is scanned.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// GOOD when the page fits in the free memory, else NO_MEM.
SANE_Status JudgeSystemMemory(SaneLayerDevice* handle);

}  // namespace velmo
