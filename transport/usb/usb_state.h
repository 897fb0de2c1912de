// Process-wide state of the USB plug-in: the family's identity, the devices
// it has open, the serial numbers seen by enumeration and the line reader.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "log/debug_log.h"
#include "transport/common/opened_device_list.h"

extern "C" {
// Serial number of the scanner last seen at each USB address.
VELMO_EXPORT extern char gSerialNumWithDevIndex[256][16];
// Handle of the most recently opened scanner.
VELMO_EXPORT extern libusb_device_handle* dev_handle;

VELMO_EXPORT char* ReturnModelName(const char* text, char* name) noexcept;
VELMO_EXPORT int GetScannerStatusFromIOCtl(libusb_device_handle* handle,
                                           unsigned char* record) noexcept;
VELMO_EXPORT void GetOSinformation(char* buffer, int length) noexcept;
}

namespace velmo::usb {

inline constexpr uint16_t kVendorId = VELMO_USB_VENDOR_ID;
inline constexpr uint16_t kProductId = VELMO_USB_PRODUCT_ID;
inline constexpr int kSerialSlotSize = 16;
inline constexpr unsigned int kControlTimeoutMs = 5000;

// Sole owner of a libusb device handle: closed exactly once, when the owner
// goes.
struct UsbHandleCloser {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using UsbHandle = std::unique_ptr<libusb_device_handle, UsbHandleCloser>;

// A libusb context reference that is given back when it goes out of scope;
// null stands for libusb's default context.
class ContextRef {
  public:
    // Creates a private context (private_context) or references the default
    // one; ok() tells whether that worked.
    explicit ContextRef(bool private_context);
    ~ContextRef();
    ContextRef(ContextRef&& other) noexcept
        : context_(std::exchange(other.context_, nullptr)), ok_(std::exchange(other.ok_, false)) {}
    ContextRef& operator=(ContextRef&&) = delete;
    ContextRef(const ContextRef&) = delete;
    ContextRef& operator=(const ContextRef&) = delete;

    bool ok() const { return ok_; }
    libusb_context* get() const { return context_; }

  private:
    libusb_context* context_ = nullptr;
    bool ok_ = false;
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// One chunk of image lines fetched in a single bulk transfer and handed out
// line by line; each open device has its own.
struct LineReader {
    std::unique_ptr<unsigned char, FreeDeleter> pDataBuff;
    uint32_t fill_length = 0;
    int32_t line_index = 0;
    int64_t usb_total_size = 0;
    int64_t USBreadSize = 0;

    void discard_chunk() {
        pDataBuff.reset();
        fill_length = 0;
        line_index = 0;
    }
};

// An open scanner: its handle, the default-context reference that keeps
// the handle valid, and its line reader. The handle is closed before the
// reference goes.
struct OpenedUsbDevice {
    ContextRef context;
    UsbHandle handle;
    LineReader reader;
};

using OpenedList = OpenedDeviceList<OpenedUsbDevice, uint8_t>;
OpenedList& opened_devices();

// The open device, or null; the list keeps owning it.
OpenedUsbDevice* lookup_device(int32_t device_number);
// The handle of an open device, or null; the list keeps owning it.
libusb_device_handle* lookup_handle(int32_t device_number);

// The device list of a context, freed (with its references) on scope exit.
class DeviceList {
  public:
    explicit DeviceList(libusb_context* context) {
        count_ = libusb_get_device_list(context, &list_);
    }
    ~DeviceList() {
        if (list_ != nullptr) libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    bool ok() const { return count_ >= 0 && list_ != nullptr; }
    libusb_device* const* begin() const { return list_; }
    libusb_device* const* end() const { return list_ + (count_ > 0 ? count_ : 0); }

  private:
    libusb_device** list_ = nullptr;
    ssize_t count_ = -1;
};

// Reads the device descriptor; false (logged) when it cannot be read.
bool read_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor);

inline bool is_family(const libusb_device_descriptor& d) {
    return d.idVendor == kVendorId && d.idProduct == kProductId;
}

// A libusb time-out from a 64-bit setting; 0 would mean "wait forever" to
// libusb, so values beyond its range are clamped rather than cut.
unsigned int libusb_timeout(uint64_t ms);

}  // namespace velmo::usb
