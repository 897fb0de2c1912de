#pragma once

#include "backend/core/link_layer_device.h"

namespace velmo {

// Records the network scanner opened last as the default line of velmo.conf
// in the system configuration directory: 1 rewritten, 4 not opened.
int WriteDefaultDevice(const char* address);

// Records a network device opened just now as the default, by the address
// of its record: the name also carries model text the scanner chose. A USB
// device leaves the file alone.
void remember_default_device(const LinkLayerDevice& device);

}  // namespace velmo
