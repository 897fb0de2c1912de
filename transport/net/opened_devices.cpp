/*
 * Keeps one connection list, built on first use, and looks sockets up in it.
 */
#include "transport/net/opened_devices.h"

#include "transport/net/log_source.h"

namespace velmo::net {

NetOpenedDeviceList& opened_devices() {
    static NetOpenedDeviceList list(kLogSource);
    return list;
}

int lookup_socket(int32_t device_number) {
    // The cast keeps the 32 address bits, so a negative device number still matches its key.
    UniqueFd* fd = opened_devices().lookup_opened_list(static_cast<uint32_t>(device_number));
    return fd == nullptr ? -1 : fd->get();
}

}  // namespace velmo::net
