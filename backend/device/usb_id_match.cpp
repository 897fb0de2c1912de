// The USB matcher handed to the USB plug-in's enumeration.
#include <cstdint>

#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/device/transport_binding.h"
#include "log/debug_log.h"
#include "transport/common/byte_order.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

// The descriptor's idVendor and idProduct inside a libusb-0.1 device record
// on 64-bit Linux.
constexpr std::size_t kUsbRecordVendorOffset = 4136;
constexpr std::size_t kUsbRecordProductOffset = 4138;

}  // namespace

bool usb_id_listed(uint16_t vendor, uint16_t product) {
    int count = g_n_list < kIdListSize ? g_n_list : kIdListSize;
    for (int i = 0; i < count; ++i) {
        if (g_id_list[i].vendor == vendor && g_id_list[i].product == product) return true;
    }
    return false;
}

// The USB plug-in recognises its scanners by itself and never calls its
// matcher; this one serves a plug-in that hands over libusb-0.1 records.
int UsbIdMatch(void* record) {
    if (record == nullptr) return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(record);
    uint16_t vendor = get_le16(bytes + kUsbRecordVendorOffset);
    uint16_t product = get_le16(bytes + kUsbRecordProductOffset);
    DBG_INFO("dev->descriptor.idVendor=%x, dev->descriptor.idProduct=%x\n", vendor, product);
    return usb_id_listed(vendor, product) ? 1 : 0;
}

}  // namespace velmo
