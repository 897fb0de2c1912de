// Creating and releasing SANE handles, and closing a handle's transport
// device.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"
#include "backend/core/link_layer_device.h"

namespace velmo {

// The newest open handle; the others follow through next.
extern SaneLayerDevice* g_sane_layer_dev_list;

// The device table's record of that SANE name, compared without regard to
// letter case; a null or empty name gives the first record. Null when none matches.
LinkLayerDevice* FindLinkDevice(const char* name);

// GOOD and a new handle on the list, INVAL for an unknown name, NO_MEM.
SANE_Status yvOpenSANE(const char* name, SaneLayerDevice** handle);
// Unlinks and frees the handle after closing its device.
void yvCloseSANE(SaneLayerDevice* handle);
// Restores the four time-outs and closes the device when it is open.
void yvCloseDevice(SaneLayerDevice* handle);
// yvCloseDevice for a connection on which the scanner owes nothing: on the
// network the close's drain ends after silence_ms of silence, unless a byte
// comes within them (then it drains as yvCloseDevice does). True when the
// connection closed after such a silence; false for the whole drain, and
// on a plug-in without the operation (which then closes as yvCloseDevice).
bool close_device_after_silence(SaneLayerDevice* handle, uint64_t silence_ms);
// Unloads both plug-ins and frees every handle still open.
void yvExit();

}  // namespace velmo
