// The USB test bed: a umockdev testbed whose bus carries emulated devices.
// libusb (in this process, or in a child started from it, which inherits
// LD_PRELOAD and UMOCKDEV_DIR) finds them through the testbed's sysfs and
// talks to them through usbfs ioctls that the bed answers.
//
// The process must run under libumockdev-preload (run_in_usb_bed.sh does
// that), and the bed must exist before the first libusb_init of the process.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "tests/usb/emulated_device.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace velmo::usbbed {

class UsbBed {
public:
    // The process-wide bed, created on first use.
    static UsbBed& instance();

    // Plugs a device in; it stays until remove_all().
    EmulatedDevice& add(DeviceIdentity identity, std::unique_ptr<DeviceFunction> function);
    void remove_all();

    // Removes the testbed directory; also run at exit.
    void shut_down();

    // True when the process runs under the umockdev preload.
    static bool preloaded();

private:
    UsbBed();
    struct Plugged {
        std::unique_ptr<EmulatedDevice> device;
        std::string syspath;
        UMockdevIoctlBase* handler;
    };
    UMockdevTestbed* testbed_ = nullptr;
    std::string root_;
    std::list<Plugged> plugged_;
};

}  // namespace velmo::usbbed
