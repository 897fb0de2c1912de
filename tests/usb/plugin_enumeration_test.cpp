#include "tests/usb/usb_bed_fixture.h"

namespace velmo::usbbed {
namespace {

TEST_F(UsbBedTest, Smoke) {
    add_scanner(5, "SER-A");
    int32_t ids[10] = {};
    char name_buffers[10][64] = {};
    char* names[10];
    for (int i = 0; i < 10; ++i) names[i] = name_buffers[i];
    EXPECT_EQ(plugin_->Find_available_devices(ids, names, nullptr, 10), 1);
    EXPECT_EQ(ids[0], 5);
    EXPECT_STREQ(names[0], "LX 150W");
    EXPECT_EQ(plugin_->Open_device(5, 1), 0);
    EXPECT_EQ(plugin_->Close_device(5, 1), 0);
    std::cerr << log_text();
}

}  // namespace
}  // namespace velmo::usbbed
