// The connections the plug-in has open: TCP socket per scanner address
// (network byte order).
#pragma once

#include <cstdint>

#include "transport/common/opened_device_list.h"
#include "transport/common/unique_fd.h"

namespace velmo::net {

using NetOpenedDeviceList = OpenedDeviceList<UniqueFd, uint32_t>;

NetOpenedDeviceList& opened_devices();

// The socket of an open scanner, or -1 when it is not open. The list keeps
// owning it: the number is valid until Close_device.
int lookup_socket(int32_t device_number);

}  // namespace velmo::net
