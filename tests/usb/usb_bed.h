// The USB test bed: a umockdev testbed whose bus carries emulated devices.
// libusb (in this process, or in a child started from it, which inherits
// LD_PRELOAD and UMOCKDEV_DIR) finds them through the testbed's sysfs and
// talks to them through usbfs ioctls that the bed answers.
//
// The process must run under libumockdev-preload (run_in_usb_bed.sh does
// that), and the bed must exist before the first libusb_init of the process.
//
// Once the bed exists, umockdev's worker thread reads the environment at any
// time, so the process must not add variables any more: adding one may move
// environ and free the array the worker is reading (replacing the value of
// an existing variable is fine). Set the environment up before instance().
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

    // False when environ has moved since the bed came up: a variable was
    // added while the worker may have been reading it (see above).
    bool environment_unchanged() const;

  private:
    UsbBed();
    struct Plugged {
        std::unique_ptr<EmulatedDevice> device;
        std::string syspath;
        UMockdevIoctlBase* handler;
    };
    UMockdevTestbed* testbed_ = nullptr;
    std::string root_;
    char** environment_ = nullptr;
    std::list<Plugged> plugged_;
};

}  // namespace velmo::usbbed
