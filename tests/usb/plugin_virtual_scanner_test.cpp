// The plug-in against the virtual scanner core behind the emulated device.
#include "tests/usb/usb_bed_fixture.h"
#include "tests/usb/virtual_scanner_function.h"
#include "wire/wire_format.h"

namespace velmo::usbbed {
namespace {

// Puts a virtual scanner on the emulated bus at address 4 and checks that the plug-in finds it
// under its model name. The USB function is built on *scanner_, so the scanner has to outlive the
// device.
class VirtualScannerOverUsb : public UsbBedTest {
  protected:
    void SetUp() override {
        UsbBedTest::SetUp();
        vscan::ScannerConfig config;
        config.model = "LX 170E";
        config.serial = "VS-USB-1";
        // Faults have to be in the config before the scanner is constructed from it. Derived
        // fixtures override this hook to add theirs.
        script(config.faults);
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
    virtual void script(vscan::FaultScript&) {}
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
    // A command packet is 8 bytes, the code with a job id; the parameter request further down is
    // the bare 4-byte code.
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
    // 16 + 16 + 4 = 36 bytes. Each piece is short enough to be a single transfer, so nothing is
    // fetched ahead and the next piece starts where the last one ended.
    ASSERT_EQ(plugin_->Read(4, job.data(), 16), 16);  // short reads take the reply in pieces
    ASSERT_EQ(plugin_->Read(4, job.data() + 16, 16), 16);
    ASSERT_EQ(plugin_->Read(4, job.data() + 32, 4), 4);
    EXPECT_EQ(decode_job_reply(job.data()), (JobId{1, 0, 0, 0}));
    EXPECT_EQ(plugin_->Close_device(4, 1), 0);
}

// The scanner leaves the bus before line 2 of a page: the transfer waiting
// for that line and everything after it fail at once, as with a pulled cable.
class UnpluggedMidPage : public VirtualScannerOverUsb {
    void script(vscan::FaultScript& faults) override {
        ASSERT_FALSE(vscan::apply_fault(faults, "drop=2"));
    }
};

TEST_F(UnpluggedMidPage, TheWaitingReadAndLaterRequestsFail) {
    ASSERT_EQ(plugin_->Open_device(4, 1), 0);
    ScanParams page;
    page.PaperSource = kPaperFlatbed;
    page.ScanMode = 1;
    page.DataType = kDataGrey;
    page.XResolution = page.YResolution = 300;
    // 64 pixels at 8 bits make 64 bytes a line, the length of the reads below. With 8 lines in the
    // page, the drop comes well before its end.
    page.WidthPixels = 64;
    page.Lines = 8;
    page.BitsPerPixel = 8;
    page.RGBSequence = 1;
    auto job_request = encode_command_code(CommandCode::Get_Scanner_Parameter);
    ASSERT_EQ(plugin_->Write(4, job_request.data(), 4), 4);
    std::vector<unsigned char> reply(kJobReplySize);
    ASSERT_EQ(plugin_->Read(4, reply.data(), static_cast<int>(reply.size())),
              static_cast<int>(kJobReplySize));
    // The scanner hands out the job id, and the set and start packets have to carry it. The
    // 32-byte parameter block directly follows its set packet, before the start.
    const JobId job = decode_job_reply(reply.data());
    auto set = encode_command_packet(CommandCode::Set_Scanner_Parameter, job);
    auto block = encode_scan_params(page);
    auto start = encode_command_packet(CommandCode::Scanner_Start_Scan, job);
    ASSERT_EQ(plugin_->Write(4, set.data(), 8), 8);
    ASSERT_EQ(plugin_->Write(4, block.data(), static_cast<int>(block.size())), 32);
    ASSERT_EQ(plugin_->Write(4, start.data(), 8), 8);
    unsigned char line[64];
    ASSERT_EQ(plugin_->Read(4, line, 64), 64);
    ASSERT_EQ(plugin_->Read(4, line, 64), 64);
    // Below 1 accepts both an error code and a transfer that ended with zero bytes.
    EXPECT_LT(plugin_->Read(4, line, 64), 1);
    EXPECT_LT(plugin_->Write(4, start.data(), 8), 1);
    // The result is left unchecked because the device has already left the bus.
    plugin_->Close_device(4, 1);
}

}  // namespace
}  // namespace velmo::usbbed
