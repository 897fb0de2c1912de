// Opening one scanner by its address (through the serial number enumeration
// recorded there) and closing it again.
#include <atomic>
#include <cstring>
#include <utility>

#include "transport/common/transport_api.h"
#include "transport/usb/log_source.h"
#include "transport/usb/raw_dump.h"
#include "transport/usb/usb_settings.h"
#include "transport/usb/usb_state.h"

using velmo::usb::kLogSource;

namespace velmo::usb {
namespace {

// Opens the device when its serial number is the one enumeration recorded
// for the address; null otherwise.
UsbHandle open_if_serial_matches(libusb_device* device, const libusb_device_descriptor& descriptor,
                                 uint8_t address) {
    libusb_device_handle* opened = nullptr;
    if (libusb_open(device, &opened) != LIBUSB_SUCCESS) return nullptr;
    UsbHandle handle(opened);
    unsigned char serial[kSerialSlotSize] = {};
    int got = libusb_get_string_descriptor_ascii(handle.get(), descriptor.iSerialNumber, serial,
                                                 kSerialSlotSize);
    if (got < 0 || std::strncmp(reinterpret_cast<char*>(serial), gSerialNumWithDevIndex[address],
                                kSerialSlotSize) != 0) {
        return nullptr;
    }
    return handle;
}

}  // namespace
}  // namespace velmo::usb

extern "C" {

int Open_device(int32_t device_number, int interface_number) noexcept {
    using namespace velmo::usb;
    auto address = static_cast<uint8_t>(device_number);
    if (lookup_handle(device_number) != nullptr) {
        DBG_WARN("Reopen device\n");
        return 1;
    }
    DBG_INFO("Run into open_device\n");
    truncate_raw_dump();

    ContextRef context(false);
    if (!context.ok()) {
        DBG_ERR("libusb_init Error\n");
        return -1;
    }
    UsbHandle handle;
    {
        DeviceList list(context.get());
        if (!list.ok()) {
            DBG_ERR("libusb_get_device_list Get Device Error\n");
            return -1;
        }
        for (libusb_device* device : list) {
            libusb_device_descriptor descriptor{};
            if (!read_device_descriptor(device, &descriptor) || !is_family(descriptor)) continue;
            handle = open_if_serial_matches(device, descriptor, address);
            if (!handle) continue;
            if (libusb_claim_interface(handle.get(), interface_number) != LIBUSB_SUCCESS) {
                DBG_ERR("libusb_claim_interface Get Device Error\n");
                return -1;
            }
            DBG_INFO("Open device OK!\n");
            break;
        }
    }
    if (!handle) return -1;
    // The open device holds the default-context reference until it is closed.
    OpenedUsbDevice opened{std::move(context), std::move(handle), {}};
    libusb_device_handle* raw = opened.handle.get();
    if (!opened_devices().add_opened_list(std::move(opened), address)) {
        libusb_release_interface(raw, interface_number);
        return -1;
    }
    // Two scanners may open on two threads; the exported word is only ever
    // written whole.
    std::atomic_ref<libusb_device_handle*>(dev_handle).store(raw);
    return 0;
}

int Close_device(int32_t device_number, int interface_number) noexcept {
    using namespace velmo::usb;
    DBG_INFO("Run into close_device\n");
    close_raw_dump();
    libusb_device_handle* handle = lookup_handle(device_number);
    if (handle == nullptr) {
        DBG_WARN("Device not open\n");
        return 1;
    }
    DBG_INFO("close handle %p\n", static_cast<void*>(handle));
    clear_unread_data(device_number);
    libusb_clear_halt(handle, endpoint_in());
    libusb_clear_halt(handle, endpoint_out());
    int released = libusb_release_interface(handle, interface_number);
    DBG_INFO("usb_release_interface return %d\n", released);
    libusb_device_handle* closing = handle;
    std::atomic_ref<libusb_device_handle*>(dev_handle).compare_exchange_strong(closing, nullptr);

    // Closes the handle, then gives the default-context reference back; the
    // device's line reader goes with it.
    opened_devices().delete_opened_list(static_cast<uint8_t>(device_number));
    DBG_INFO("Close success\n");
    return 0;
}

}  // extern "C"
