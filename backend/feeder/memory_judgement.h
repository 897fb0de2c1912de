// The free-memory check before a page is scanned.
#pragma once

#include <sane/sane.h>

#include <cstdint>

#include "backend/core/handle.h"

namespace velmo {

// GOOD when the page fits in the free memory, else NO_MEM.
SANE_Status JudgeSystemMemory(SaneLayerDevice* handle);
// Free RAM and free swap in KiB from /proc/meminfo; an output whose line is
// missing keeps its value.
void GetSystemMemory(int64_t* free_ram, int64_t* free_swap);

}  // namespace velmo
