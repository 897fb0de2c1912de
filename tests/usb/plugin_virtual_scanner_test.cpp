// The plug-in against the virtual scanner core behind the emulated device.
#include "tests/usb/usb_bed_fixture.h"
#include "tests/usb/virtual_scanner_function.h"
#include "wire/wire_format.h"

namespace velmo::usbbed {
namespace {

class VirtualScannerOverUsb : public UsbBedTest {
  protected:
    void SetUp() override {
        UsbBedTest::SetUp();
        vscan::ScannerConfig config;
        config.model = "LX 170E";
        config.serial = "VS-USB-1";
        scanner_ = std::make_unique<vscan::VirtualScanner>(config);
        devices_[4] = &bed_->add(identity_of(*scanner_, 4),
                                 std::make_unique<VirtualScannerFunction>(*scanner_));
        int32_t ids[10] = {};
        char names[10][64] = {};
        ASSERT_EQ(find(ids, names, 10), 1);
        EXPECT_EQ(ids[0], 4);
        EXPECT_STREQ(names[0], "LX 170E");
    }
    void TearDown() override {
        UsbBedTest::TearDown();  // unplugs the device before the scanner goes
        scanner_.reset();
    }
    std::unique_ptr<vscan::VirtualScanner> scanner_;
};

TEST_F(VirtualScannerOverUsb, StatusRecordComesFromTheScanner) {
    unsigned char record[kScannerInfoSize] = {};
    ASSERT_EQ(plugin_->GetStatusFromSpecialPort(4, record), 0);
    ScannerInfo info = decode_scanner_info(record);
    EXPECT_EQ(info.marker, kReplyMarker);
    EXPECT_EQ(info.model, "LX 170E");
    EXPECT_EQ(info.busy, 0);
}

TEST_F(VirtualScannerOverUsb, CommandsGoOutOnBulkOutAndRepliesComeBackOnBulkIn) {
    ASSERT_EQ(plugin_->Open_device(4, 1), 0);
    auto status = encode_command_packet(CommandCode::Get_Scanner_Status, JobId{});
    ASSERT_EQ(plugin_->Write(4, status.data(), static_cast<int>(status.size())), 8);
    unsigned char reply[kStatusReplySize] = {};
    ASSERT_EQ(plugin_->Read(4, reply, kStatusReplySize), static_cast<int>(kStatusReplySize));
    StatusReply decoded = decode_status_reply(reply);
    EXPECT_EQ(decoded.LockSwitch, 1);
    EXPECT_EQ(decoded.Behavior, 0);
    EXPECT_EQ(decoded.ADFPaperExistence, 1);  // the feeder starts with sheets

    auto job_request = encode_command_code(CommandCode::Get_Scanner_Parameter);
    ASSERT_EQ(plugin_->Write(4, job_request.data(), static_cast<int>(job_request.size())), 4);
    std::vector<unsigned char> job(kJobReplySize);
    ASSERT_EQ(plugin_->Read(4, job.data(), 16), 16);  // short reads take the reply in pieces
    ASSERT_EQ(plugin_->Read(4, job.data() + 16, 16), 16);
    ASSERT_EQ(plugin_->Read(4, job.data() + 32, 4), 4);
    EXPECT_EQ(decode_job_reply(job.data()), (JobId{1, 0, 0, 0}));
    EXPECT_EQ(plugin_->Close_device(4, 1), 0);
}

}  // namespace
}  // namespace velmo::usbbed
