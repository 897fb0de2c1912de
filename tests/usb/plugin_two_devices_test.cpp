// Two scanners open in one process, as a backend scanning both at once has
// them: each has its own line reader and its own time-outs.
#include "tests/usb/usb_bed_fixture.h"

namespace velmo::usbbed {
namespace {

constexpr int kLine = 32;

class TwoDevices : public UsbBedTest {
  protected:
    void SetUp() override {
        UsbBedTest::SetUp();
        functions_[0] = &add_scanner(2, "S-2");
        functions_[1] = &add_scanner(3, "S-3");
        int32_t ids[10];
        char names[10][64] = {};
        ASSERT_EQ(find(ids, names, 10), 2);
        ASSERT_EQ(plugin_->Open_device(2, 1), 0);
        ASSERT_EQ(plugin_->Open_device(3, 1), 0);
    }
    void queue(uint8_t address, Bytes bytes) {
        device(address).update([&](DeviceFunction&) {
            functions_[address - 2]->bulk_in_queue.push_back(std::move(bytes));
        });
    }
    std::vector<int> chunk_requests(uint8_t address) {
        std::vector<int> sizes;
        for (const Event& e : events(address, Event::BulkIn)) sizes.push_back(e.requested / kLine);
        return sizes;
    }
    // Appends one line of the device's page; false when the read failed.
    bool read_line(uint8_t address, Bytes* page) {
        Bytes line(kLine);
        if (plugin_->Read(address, line.data(), kLine) != kLine) return false;
        page->insert(page->end(), line.begin(), line.end());
        return true;
    }
    ScriptedFunction* functions_[2] = {};
};

// Lines read in turn from the two devices: each page comes out whole, in
// the chunks its own page size asks for, and the other device's close in
// the middle of a chunk leaves this device's chunk alone.
TEST_F(TwoDevices, EachDeviceReadsItsOwnChunksInTurn) {
    plugin_->USB_SetDeviceDataTotalSize(2, 100 * kLine);
    plugin_->USB_SetDeviceDataTotalSize(3, 200 * kLine);
    const Bytes page2 = pattern(100 * kLine, 1);
    const Bytes page3 = pattern(200 * kLine, 50);
    queue(2, page2);
    queue(3, page3);
    Bytes got2, got3;
    for (int i = 0; i < 200; ++i) {
        if (i < 100) {
            ASSERT_TRUE(read_line(2, &got2)) << "device 2, line " << i;
        }
        ASSERT_TRUE(read_line(3, &got3)) << "device 3, line " << i;
    }
    EXPECT_EQ(got2, page2);
    EXPECT_EQ(got3, page3);
    EXPECT_EQ(chunk_requests(2), (std::vector<int>{100}));
    EXPECT_EQ(chunk_requests(3), (std::vector<int>{64, 64, 72}));

    // A second page on device 2; device 3 closes after its first line.
    const Bytes next2 = pattern(64 * kLine, 9);
    queue(2, next2);
    queue(3, pattern(64 * kLine, 77));
    Bytes more2, more3;
    ASSERT_TRUE(read_line(2, &more2));
    ASSERT_TRUE(read_line(3, &more3));
    ASSERT_EQ(plugin_->Close_device(3, 1), 0);
    for (int i = 1; i < 64; ++i) ASSERT_TRUE(read_line(2, &more2)) << "line " << i;
    EXPECT_EQ(more2, next2);
    EXPECT_EQ(chunk_requests(2).size(), 2u);
}

// One device's own time-outs stay as set whatever the other device's and
// the process-wide ones are set to; a device without its own follows the
// process-wide ones.
TEST_F(TwoDevices, EachDeviceKeepsItsOwnTimeOuts) {
    const uint64_t shared_read = plugin_->get_timeout(1);
    ASSERT_EQ(plugin_->set_device_timeout(2, 1, 5000), 1);
    ASSERT_EQ(plugin_->set_device_timeout(2, 4, 5000), 0);
    plugin_->set_timeout(1, 1000);
    EXPECT_EQ(plugin_->get_device_timeout(2, 1), 5000u);
    EXPECT_EQ(plugin_->get_device_timeout(3, 1), 1000u);
    ASSERT_EQ(plugin_->set_device_timeout(3, 1, 700), 1);
    EXPECT_EQ(plugin_->get_device_timeout(2, 1), 5000u);
    EXPECT_EQ(plugin_->get_device_timeout(3, 1), 700u);
    EXPECT_EQ(plugin_->get_timeout(1), 1000u);
    plugin_->set_timeout(1, shared_read);
}

}  // namespace
}  // namespace velmo::usbbed
