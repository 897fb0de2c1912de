/*
 * Holds the state that plug-in binding fills and picks a table by link type.
 */
#include "backend/device/transport_binding.h"

namespace velmo {

void* gLib_Handle_usb = nullptr;
void* gLib_Handle_net = nullptr;

TransportOps g_transport_ops[kLinkSlots] = {};
Matcher IsMatch[kLinkSlots] = {};

TransportOps& transport_ops(int link_type) {
    // 2 keeps its own slot; -1 or 3 falls back to USB.
    return g_transport_ops[link_type >= 0 && link_type < kLinkSlots ? link_type : kLinkUsb];
}

TransportOps& transport_ops(const LinkLayerDevice& device) {
    return transport_ops(device.link_type);
}

}  // namespace velmo
