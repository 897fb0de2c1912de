// Finding the family's scanners on the USB buses and reading their model
// names and serial numbers.
#include <cstring>

#include "transport/common/model_table.h"
#include "transport/common/transport_api.h"
#include "transport/usb/log_source.h"
#include "transport/usb/usb_state.h"

using velmo::usb::kLogSource;

namespace velmo::usb {
namespace {

inline constexpr int kDeviceIdLength = 171;
inline constexpr unsigned int kDeviceIdTimeoutMs = 3000;
inline constexpr int kModelNameSize = 64;

// The printer-class GET_DEVICE_ID request as this family answers it: the
// value carries the number of configurations and the index packs the
// interface count with the first interface's alternate-setting count.
void read_model_name(libusb_device_handle* handle, const libusb_device_descriptor& device,
                     const libusb_config_descriptor& config, char* name) {
    // One spare byte keeps the answer terminated even when it fills the request.
    unsigned char answer[kDeviceIdLength + 1] = {};
    int alternates = config.bNumInterfaces > 0 ? config.interface[0].num_altsetting : 0;
    auto index = static_cast<uint16_t>((config.bNumInterfaces << 8) | alternates);
    libusb_control_transfer(handle, 0xA1, 0, device.bNumConfigurations, index, answer,
                            kDeviceIdLength, kDeviceIdTimeoutMs);
    // The first two bytes are the big-endian length of the identification text.
    ReturnModelName(reinterpret_cast<const char*>(answer + 2), name);
}

// Records the serial number and the model name of one family device.
void identify(libusb_device* device, const libusb_device_descriptor& descriptor, uint8_t address,
              char* name) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) return;
    std::unique_ptr<libusb_config_descriptor, decltype(&libusb_free_config_descriptor)> owned(
        config, &libusb_free_config_descriptor);
    libusb_device_handle* opened = nullptr;
    if (libusb_open(device, &opened) != LIBUSB_SUCCESS) return;
    UsbHandle handle(opened);
    libusb_get_string_descriptor_ascii(
        handle.get(), descriptor.iSerialNumber,
        reinterpret_cast<unsigned char*>(gSerialNumWithDevIndex[address]), kSerialSlotSize);
    if (name != nullptr) read_model_name(handle.get(), descriptor, *config, name);
}

}  // namespace
}  // namespace velmo::usb

extern "C" {

char* ReturnModelName(const char* text, char* name) noexcept {
    if (text == nullptr) return nullptr;
    const char* field = std::strstr(text, "MDL");
    if (field == nullptr) return nullptr;
    // The value starts behind "MDL" and its separator; a text that ends right
    // after "MDL" has no value (and nothing beyond its end is read).
    const char* value = field[3] == '\0' ? field + 3 : field + 4;
    std::size_t length = 0;
    while (length < velmo::usb::kModelNameSize - 1 && value[length] != '\0' &&
           value[length] != ';') {
        ++length;
    }
    std::memcpy(name, value, length);
    name[length] = '\0';
    if (length == 0) return nullptr;
    return velmo::find_model(name) ? name : nullptr;
}

int Find_available_devices(int32_t* ids, char** names, Matcher /*matcher*/, int max) noexcept {
    using namespace velmo::usb;
    DBG_INFO("Run into find_available_devices.\n");
    int count = 0;
    if (ids == nullptr) max = 0;
    ContextRef context(true);
    if (!context.ok()) {
        DBG_ERR("libusb_init Error\n");
        return 0;
    }
    DeviceList list(context.get());
    if (!list.ok()) {
        DBG_ERR("libusb_get_device_list Get Device Error\n");
        return 0;
    }
    for (libusb_device* device : list) {
        libusb_device_descriptor descriptor{};
        if (!read_device_descriptor(device, &descriptor)) break;
        if (is_family(descriptor) && count < max) {
            uint8_t address = libusb_get_device_address(device);
            ids[count] = address;
            identify(device, descriptor, address, names == nullptr ? nullptr : names[count]);
            ++count;
        }
        if (count >= max) {
            DBG_INFO(" have matched %d USB\n", count);
            break;
        }
    }
    DBG_INFO("Find usb dev is %d\n", count);
    return count;
}

}  // extern "C"
