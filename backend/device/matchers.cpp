// The matchers handed to the plug-ins' enumeration.
#include <cstring>
#include <ctime>
#include <string_view>

#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/device/transport_binding.h"
#include "log/debug_log.h"
#include "transport/common/byte_order.h"
#include "transport/common/model_table.h"
#include "transport/common/scanner_info.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

// A discovery reply arrives in a zero-filled buffer of this size.
constexpr std::size_t kReplyBufferSize = 512;
constexpr std::size_t kReplyModelOffset = 15;

// The descriptor's idVendor and idProduct inside a libusb-0.1 device record
// on 64-bit Linux.
constexpr std::size_t kUsbRecordVendorOffset = 4136;
constexpr std::size_t kUsbRecordProductOffset = 4138;

std::string_view bounded_text(const char* start, std::size_t limit) {
    return {start, strnlen(start, limit)};
}

}  // namespace

// The reply is text only up to its first NUL; a datagram that fills the
// whole buffer has none, so every look at it stays inside the buffer.
int NetReplyMatch(void* reply) {
    if (reply == nullptr) return 0;
    const char* bytes = static_cast<const char*>(reply);
    std::string_view text = bounded_text(bytes, kReplyBufferSize);
    std::string_view model_text =
        bounded_text(bytes + kReplyModelOffset, kReplyBufferSize - kReplyModelOffset);
    if (!find_model(model_text) || text.find("NETA") == std::string_view::npos ||
        static_cast<uint8_t>(bytes[info_offset::kMarker]) != kReplyMarker) {
        return 0;
    }
    DBG_INFO("recv from scanner Net ID=%.*s, Model=%.*s, timenow=%ld,ADFModels=%s\n",
             static_cast<int>(text.size()), text.data(), static_cast<int>(model_text.size()),
             model_text.data(), static_cast<long>(std::time(nullptr)), kADFModels[0]);
    return 1;
}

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
