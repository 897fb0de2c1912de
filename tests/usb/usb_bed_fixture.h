// Common set-up of the plug-in tests: an empty bus, the plug-in with the
// endpoints the backend sets, its log in a file, and a private VELMO_ROOT
// so that the raw dump lands in the test's own tree.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/usb/scripted_function.h"
#include "tests/usb/usb_bed.h"
#include "tests/usb/usb_plugin.h"

namespace velmo::usbbed {

inline constexpr char kFamilyDeviceId[] = "MFG:ORVANE;CMD:NETA;MDL:LX 150W;CLS:SCANNER;";

// Distinct, recognisable bytes: line i of a page carries seed + i in its
// first byte.
inline Bytes pattern(std::size_t length, uint8_t seed) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

class UsbBedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(UsbBed::preloaded()) << "run through run_in_usb_bed.sh";
        root_ = private_root();
        bed_ = &UsbBed::instance();
        std::filesystem::create_directories(root_ / "tmp");
        plugin_ = &UsbPlugin::instance();
        log_ = std::tmpfile();
        plugin_->yv_dbg_start(log_, log_, log_);
        plugin_->set_endpoint(1, 0x82);
        plugin_->set_endpoint(0, 0x02);
    }
    void TearDown() override {
        // A failed test may have left a device open; the plug-in must not
        // keep a libusb context across tests.
        for (auto& [address, unused] : devices_) plugin_->Close_device(address, 1);
        if (bed_ != nullptr) bed_->remove_all();
        if (!root_.empty()) std::filesystem::remove_all(root_);
        EXPECT_TRUE(bed_ == nullptr || bed_->environment_unchanged())
            << "the environment gained a variable while the bed was up";
    }

    // The process's VELMO_ROOT, put into the environment once and before the
    // bed comes up (see usb_bed.h).
    static std::filesystem::path private_root() {
        static const std::filesystem::path root = [] {
            auto path = std::filesystem::temp_directory_path() /
                        ("velmo-root-" + std::to_string(::getpid()));
            setenv("VELMO_ROOT", path.c_str(), 1);
            return path;
        }();
        return root;
    }

    // A family scanner at the address with the serial number (nullopt: the
    // serial cannot be read); its function is returned for steering.
    ScriptedFunction& add_scanner(uint8_t address, std::optional<std::string> serial,
                                  std::string device_id = kFamilyDeviceId) {
        auto function = std::make_unique<ScriptedFunction>();
        ScriptedFunction& ref = *function;
        ref.info.model = "LX 150W";
        DeviceIdentity id;
        id.vendor_id = VELMO_USB_VENDOR_ID;
        id.product_id = VELMO_USB_PRODUCT_ID;
        id.address = address;
        id.serial = std::move(serial);
        id.device_id = std::move(device_id);
        devices_[address] = &bed_->add(id, std::move(function));
        return ref;
    }
    EmulatedDevice& device(uint8_t address) { return *devices_.at(address); }

    // Events of one kind seen by the device at the address.
    std::vector<Event> events(uint8_t address, Event::Kind kind) {
        std::vector<Event> all = device(address).events();
        std::erase_if(all, [&](const Event& e) { return e.kind != kind; });
        return all;
    }

    int find(int32_t* ids, char (*names)[64], int max) {
        char* pointers[10];
        for (int i = 0; i < 10; ++i) pointers[i] = names[i];
        return plugin_->Find_available_devices(ids, pointers, nullptr, max);
    }

    std::string log_text() {
        std::fflush(log_);
        std::rewind(log_);
        std::string text;
        for (int c; (c = std::fgetc(log_)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }
    std::string raw_dump() {
        std::ifstream in(root_ / "tmp/saneraw", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    UsbBed* bed_ = nullptr;
    UsbPlugin* plugin_ = nullptr;
    FILE* log_ = nullptr;
    std::filesystem::path root_;
    std::map<uint8_t, EmulatedDevice*> devices_;
};

// One scripted family scanner at address 2, already enumerated, whose
// bulk-in answers the test queues.
class OneScannerTest : public UsbBedTest {
  protected:
    void SetUp() override {
        UsbBedTest::SetUp();
        function_ = &add_scanner(2, "S-2");
        int32_t ids[10];
        char names[10][64] = {};
        ASSERT_EQ(find(ids, names, 10), 1);
    }
    void queue(Bytes bytes) {
        device(2).update(
            [&](DeviceFunction&) { function_->bulk_in_queue.push_back(std::move(bytes)); });
    }
    ScriptedFunction* function_ = nullptr;
};

}  // namespace velmo::usbbed
