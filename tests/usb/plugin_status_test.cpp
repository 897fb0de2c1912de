/*
 * Exercises the status exchange over vendor control requests against a scripted scanner. Each case
 * sets how the scanner answers, optionally opens the device first, and calls
 * GetStatusFromSpecialPort. The test then takes the tick count out of the recorded request and
 * compares it with the echo in the record, so a record filled from a wrong answer is noticed.
 */
#include <algorithm>

#include "tests/usb/usb_bed_fixture.h"

namespace velmo::usbbed {
namespace {

// Counts the answer requests the host sent, whether or not the device answered; 0xC0 marks a
// vendor request from device to host.
int answer_requests(const std::vector<Event>& control) {
    return static_cast<int>(std::count_if(control.begin(), control.end(), [](const Event& e) {
        return e.setup.request_type == 0xC0 && e.setup.request == 0x71;
    }));
}

struct StatusCase {
    const char* name;
    bool open_first;
    int wrong_echoes;
    bool silent;
    // Every wrong echo costs one more poll, so two wrong echoes give three requests. A device that
    // stays silent is given up after ten.
    int expected_answer_requests;
    bool filled;
};

class StatusExchange : public UsbBedTest, public ::testing::WithParamInterface<StatusCase> {};

// The request goes out as a NetaRequest on vendor request 0x70; answers on
// 0x71 are polled until one echoes the request's tick count.
TEST_P(StatusExchange, FillsTheRecordOnlyFromAMatchingAnswer) {
    const StatusCase& c = GetParam();
    ScriptedFunction* function = &add_scanner(2, "S-2");
    device(2).update([&](DeviceFunction&) {
        function->info.busy = 1;
        function->info.source_bits = kSourceArdf;
        function->wrong_echoes = c.wrong_echoes;
        function->silent = c.silent;
    });
    if (c.open_first) {
        int32_t ids[10];
        char names[10][64] = {};
        ASSERT_EQ(find(ids, names, 10), 1);
        ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    }
    unsigned char record[kScannerInfoSize] = {};
    // The call returns 0 even when no answer matched, so the return value alone does not tell
    // whether the record was filled. The zeroed record shows it.
    EXPECT_EQ(plugin_->GetStatusFromSpecialPort(2, record), 0);

    std::vector<Event> control = events(2, Event::Control);
    auto request = std::find_if(control.begin(), control.end(), [](const Event& e) {
        return e.setup.request_type == 0x40 && e.setup.request == 0x70;
    });
    ASSERT_NE(request, control.end());
    uint32_t tick = 0;
    ASSERT_TRUE(decode_neta_request(request->data.data(), request->data.size(), &tick));
    EXPECT_EQ(request->data.size(), kNetaRequestSize);
    EXPECT_EQ(answer_requests(control), c.expected_answer_requests);

    if (c.filled) {
        ScannerInfo info = decode_scanner_info(record);
        // A wrong echo carries tick + 1, so equality proves that polling went on to the matching
        // answer.
        EXPECT_EQ(info.tick_echo, tick);
        EXPECT_EQ(info.busy, 1);
        EXPECT_EQ(info.source_bits, kSourceArdf);
        EXPECT_EQ(info.model, "LX 150W");
    } else {
        EXPECT_TRUE(std::all_of(std::begin(record), std::end(record),
                                [](unsigned char b) { return b == 0; }));
    }
    // A device that was not open is opened only for the exchange.
    EXPECT_TRUE(events(2, Event::Claim).size() == (c.open_first ? 1u : 0u));
    // With the device closed beforehand, the exchange claims no interface, and the log shows the
    // handle being closed again.
    if (!c.open_first) {
        EXPECT_NE(log_text().find("Close usb in get stats!\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusExchange,
    ::testing::Values(StatusCase{"ClosedDeviceAnswers", false, 0, false, 1, true},
                      StatusCase{"OpenDeviceAnswers", true, 0, false, 1, true},
                      StatusCase{"WrongEchoesAreRetried", false, 2, false, 3, true},
                      StatusCase{"SilentDeviceLeavesRecord", false, 0, true, 10, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(UsbBedTest, StatusOfAnAddressWithoutScannerFails) {
    add_scanner(2, "S-2");
    unsigned char record[kScannerInfoSize] = {};
    // Unlike a silent scanner, an address with no scanner is an error, and the request must not
    // end up at device 2 instead.
    EXPECT_EQ(plugin_->GetStatusFromSpecialPort(7, record), -1);
    EXPECT_TRUE(events(2, Event::Control).empty());
}

}  // namespace
}  // namespace velmo::usbbed
