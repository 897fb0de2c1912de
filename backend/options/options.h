// The fourteen scan options: descriptors shared by all handles, values per handle.
#pragma once

#include <sane/sane.h>

#include "backend/sane/handle.h"

namespace velmo {

// Fills the shared descriptor table on the first call of the process, attaches
// the source list that the scanner's paper paths allow and sets the handle's
// values to their defaults.
void initOptions(SaneLayerDevice* handle);

// 1 flatbed only, 2 flatbed and ADF, 4 flatbed, ADF and both duplex modes.
int yvCheckSupportSource(SaneLayerDevice* handle);

SANE_Status GetValue(SaneLayerDevice* handle, int option, void* value);
SANE_Status SetValue(SaneLayerDevice* handle, int option, void* value, SANE_Int* info);

}  // namespace velmo
