/*
 * Puts emulated USB devices on a umockdev bus and routes their usbfs ioctls to the EmulatedDevice
 * objects that answer them. Adding a device writes its sysfs attributes, uevent properties and
 * descriptors, then attaches an ioctl handler whose signals carry a raw pointer to the device. The
 * list of plugged devices owns both the device and a reference to the handler, so removal detaches
 * the handlers before the list is cleared. One bed serves the whole process and is taken down at
 * exit.
 */
#include "tests/usb/usb_bed.h"

#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace velmo::usbbed {
namespace {

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
    return static_cast<EmulatedDevice*>(device)->handle_ioctl(client);
}

void on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
    static_cast<EmulatedDevice*>(device)->forget_client(client);
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// A NULL-terminated name/value list for umockdev.
class StringList {
  public:
    void add(const std::string& name, const std::string& value) {
        strings_.push_back(name);
        strings_.push_back(value);
    }
    // The pointers are collected here and not in add(), because a growing vector moves its
    // strings, and a short string keeps its characters inside the object. The result holds until
    // the next add() or get().
    gchar** get() {
        pointers_.clear();
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

  private:
    std::vector<std::string> strings_;
    std::vector<gchar*> pointers_;
};

}  // namespace

UsbBed& UsbBed::instance() {
    // The bed is never deleted, so the exit handler can still reach it through instance();
    // shut_down() only releases what it holds.
    static UsbBed* bed = [] {
        auto* created = new UsbBed();
        std::atexit([] { UsbBed::instance().shut_down(); });
        return created;
    }();
    return *bed;
}

bool UsbBed::preloaded() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

bool UsbBed::environment_unchanged() const {
    return environ == environment_;
}

UsbBed::UsbBed() {
    // umockdev starts its worker thread before it puts UMOCKDEV_DIR into the
    // environment, and that thread reads the environment (GLib looks up its
    // debug variables). A new variable may move environ and free the old
    // array under the reader; with the variable already there (empty reads
    // as unset to the preload) umockdev only replaces its value.
    setenv("UMOCKDEV_DIR", "", 0);
    testbed_ = umockdev_testbed_new();
    environment_ = environ;
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
}

void UsbBed::shut_down() {
    // Devices go first because remove_all() still needs the testbed. A second call finds an empty
    // list and a null testbed and does nothing.
    remove_all();
    if (testbed_ != nullptr) g_object_unref(testbed_);  // removes the directory tree
    testbed_ = nullptr;
}

EmulatedDevice& UsbBed::add(DeviceIdentity identity, std::unique_ptr<DeviceFunction> function) {
    auto device = std::make_unique<EmulatedDevice>(std::move(identity), std::move(function));
    const DeviceIdentity& id = device->identity();
    std::string address = std::to_string(id.address);
    char bus_address[8];
    // Address 2 gives DEVNUM 002 here, while the devnum attribute is a plain 2 and the device name
    // 1-2.
    std::snprintf(bus_address, sizeof bus_address, "%03u", id.address);

    StringList attributes;
    attributes.add("idVendor", hex4(id.vendor_id) + "\n");
    attributes.add("idProduct", hex4(id.product_id) + "\n");
    attributes.add("busnum", "1\n");
    attributes.add("devnum", address + "\n");
    attributes.add("speed", "480\n");
    attributes.add("bConfigurationValue", "1\n");
    attributes.add("bNumConfigurations", "1\n");
    StringList properties;
    properties.add("BUSNUM", "001");
    properties.add("DEVNUM", bus_address);
    properties.add("DEVNAME", device->devnode());
    properties.add("DEVTYPE", "usb_device");
    properties.add("DRIVER", "usb");
    gchar* syspath = umockdev_testbed_add_devicev(testbed_, "usb", ("1-" + address).c_str(),
                                                  nullptr, attributes.get(), properties.get());
    if (syspath == nullptr) throw std::runtime_error("umockdev refused the device");
    // Descriptors are binary and may hold zero bytes, at which a string attribute would end.
    Bytes blob = device->descriptors();
    umockdev_testbed_set_attribute_binary(testbed_, syspath, "descriptors", blob.data(),
                                          static_cast<gint>(blob.size()));

    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(on_ioctl), device.get());
    g_signal_connect(handler, "client-vanished", G_CALLBACK(on_vanished), device.get());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, device->devnode().c_str(), handler, &error)) {
        std::string message = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        g_object_unref(handler);
        g_free(syspath);
        throw std::runtime_error("cannot attach the usbfs handler: " + message);
    }
    device->use_wakeup_fifo(root_ + device->devnode());
    // Moving the unique_ptr leaves the device at its address, so the pointer given to the signals
    // and the reference returned below stay good until remove_all().
    plugged_.push_back({std::move(device), syspath, handler});
    g_free(syspath);
    return *plugged_.back().device;
}

void UsbBed::remove_all() {
    for (Plugged& p : plugged_) {
        umockdev_testbed_detach_ioctl(testbed_, p.device->devnode().c_str(), nullptr);
        g_object_unref(p.handler);
        umockdev_testbed_remove_device(testbed_, p.syspath.c_str());
    }
    plugged_.clear();
}

}  // namespace velmo::usbbed
