/*
 * Defines the shared state the plug-in works on: the serial number slots, the exported handle and
 * the list that owns the open devices. Lookups use the low 8 bits of a device number as key.
 */
#include "transport/usb/usb_state.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "transport/usb/log_source.h"

char gSerialNumWithDevIndex[256][16] = {};
libusb_device_handle* dev_handle = nullptr;

namespace velmo::usb {

OpenedList& opened_devices() {
    static OpenedList list(kLogSource);
    return list;
}

OpenedUsbDevice* lookup_device(int32_t device_number) {
    return opened_devices().lookup_opened_list(static_cast<uint8_t>(device_number));
}

libusb_device_handle* lookup_handle(int32_t device_number) {
    OpenedUsbDevice* device = lookup_device(device_number);
    return device == nullptr ? nullptr : device->handle.get();
}

// For the default context context_ stays null, which libusb accepts in the option and exit calls
// too; ok_ ensures that only a successful init is paired with an exit.
ContextRef::ContextRef(bool private_context) {
    libusb_context** target = private_context ? &context_ : nullptr;
    if (libusb_init(target) != LIBUSB_SUCCESS) return;
    ok_ = true;
    libusb_set_option(context_, LIBUSB_OPTION_LOG_LEVEL, 3);
}

ContextRef::~ContextRef() {
    if (ok_) libusb_exit(context_);
}

bool read_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    if (libusb_get_device_descriptor(device, descriptor) == LIBUSB_SUCCESS) return true;
    DBG_ERR(" libusb_get_device_descriptor error!, errstr =%s\n", std::strerror(errno));
    return false;
}

// 5000000000 ms becomes 4294967295; a plain cast would cut it to 705032704.
unsigned int libusb_timeout(uint64_t ms) {
    if (ms == 0) return 0;
    return ms > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(ms);
}

}  // namespace velmo::usb
