// The transfer settings of one scanner: its time-outs and the USB line
// reader's page size. They reach that scanner alone when both plug-ins have
// their per-device operations, else the plug-in's process-wide settings
// (and then the scanner-holder record lets only one scanner of the plug-in
// scan at a time). Any thread; never block.
#pragma once

#include <cstdint>

#include "backend/core/link_layer_device.h"

namespace velmo {

void set_transport_timeout(const LinkLayerDevice& device, int selector, uint64_t ms);
// 0 when the plug-in is not bound.
uint64_t get_transport_timeout(const LinkLayerDevice& device, int selector);
// USB only; nothing on the network.
void set_transport_data_total_size(const LinkLayerDevice& device, int64_t total);

}  // namespace velmo
