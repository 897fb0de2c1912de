/*
 * Runs the USB plug-in against emulated scanners, from finding them on the bus to opening and
 * closing them, and checks how it takes the model name from a device id. The device side is
 * checked through the recorded events: a Claim shows which device an open really reached. An open
 * depends on an earlier find, which records the serial number under the device's address.
 */
#include <cstring>

#include "tests/usb/usb_bed_fixture.h"

namespace velmo::usbbed {
namespace {

// The parameter turns round the order in which the two scanners are added.
class Enumeration : public UsbBedTest, public ::testing::WithParamInterface<bool> {};

// Two scanners of the family with different serial numbers and a foreign
// device share the bus; each scanner opens by its own address, whatever the
// order of the bus listing.
TEST_P(Enumeration, BothScannersFoundAndEachOpensByItsAddress) {
    bool reversed = GetParam();
    DeviceIdentity foreign;
    foreign.vendor_id = 0x1d6b;
    foreign.product_id = 0x0002;
    foreign.address = 4;
    foreign.serial = "ROOT";
    // The foreign device carries the family's id text, so that text alone must not get it counted
    // as a scanner.
    foreign.device_id = kFamilyDeviceId;
    auto add_both = [&] {
        if (reversed) {
            add_scanner(9, "B-9", "MFG:ORVANE;MDL:LX 100D;");
            add_scanner(3, "A-3");
        } else {
            add_scanner(3, "A-3");
            add_scanner(9, "B-9", "MFG:ORVANE;MDL:LX 100D;");
        }
    };
    devices_[4] = &bed_->add(foreign, std::make_unique<ScriptedFunction>());
    add_both();

    int32_t ids[10] = {};
    char names[10][64] = {};
    ASSERT_EQ(find(ids, names, 10), 2);
    // Keyed by address, the comparison accepts the two results in either order while still tying
    // each name to its own id.
    std::map<int32_t, std::string> found{{ids[0], names[0]}, {ids[1], names[1]}};
    EXPECT_EQ(found, (std::map<int32_t, std::string>{{3, "LX 150W"}, {9, "LX 100D"}}));
    EXPECT_STREQ(plugin_->gSerialNumWithDevIndex[3], "A-3");
    EXPECT_STREQ(plugin_->gSerialNumWithDevIndex[9], "B-9");

    // The identification request carries the family's value/index quirk.
    std::vector<Event> control = events(3, Event::Control);
    auto id_request = std::find_if(control.begin(), control.end(),
                                   [](const Event& e) { return e.setup.request_type == 0xA1; });
    ASSERT_NE(id_request, control.end());
    EXPECT_EQ(id_request->setup.request, 0);
    EXPECT_EQ(id_request->setup.value, 1);
    EXPECT_EQ(id_request->setup.index, 0x0101);
    EXPECT_EQ(id_request->setup.length, 171);

    // If opening address 9 had claimed the scanner at 3, that one would show two claims after its
    // own open.
    for (uint8_t address : {uint8_t{9}, uint8_t{3}}) {
        ASSERT_EQ(plugin_->Open_device(address, 1), 0) << int(address);
        ASSERT_EQ(events(address, Event::Claim).size(), 1u) << int(address);
    }
    EXPECT_EQ(events(3, Event::Claim).size(), 1u);
    EXPECT_TRUE(events(4, Event::Claim).empty());
    EXPECT_EQ(plugin_->Close_device(3, 1), 0);
    EXPECT_EQ(plugin_->Close_device(9, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(BusOrder, Enumeration, ::testing::Bool());

// Without a serial number the scanner is still listed, with an empty name as there is no MDL
// field, but the open fails before any interface is claimed. Closing it then returns 1 and logs
// the reason.
TEST_F(UsbBedTest, ScannerWithoutReadableSerialIsFoundButNeverOpens) {
    add_scanner(6, std::nullopt, "MFG:ORVANE;CMD:NETA;");  // no MDL field either
    int32_t ids[10] = {};
    char names[10][64] = {};
    ASSERT_EQ(find(ids, names, 10), 1);
    EXPECT_EQ(ids[0], 6);
    EXPECT_STREQ(names[0], "");
    EXPECT_EQ(plugin_->Open_device(6, 1), -1);
    EXPECT_TRUE(events(6, Event::Claim).empty());
    EXPECT_EQ(plugin_->Close_device(6, 1), 1);
    EXPECT_NE(log_text().find("Device not open\n"), std::string::npos);
}

TEST_F(UsbBedTest, MaxZeroRecordsNothing) {
    add_scanner(2, "S-2");
    // The -1 marks the entries, so a write despite the limit of zero would be seen.
    int32_t ids[10] = {-1, -1};
    char names[10][64] = {};
    EXPECT_EQ(find(ids, names, 0), 0);
    EXPECT_EQ(ids[0], -1);
    EXPECT_STREQ(names[0], "");
    EXPECT_TRUE(events(2, Event::Control).empty());  // not even opened
}

// The scanner is on the bus, but find was not called, so the open must fail without touching it.
TEST_F(UsbBedTest, OpenFailsForAnAddressNeverEnumerated) {
    add_scanner(2, "S-2");
    EXPECT_EQ(plugin_->Open_device(2, 1), -1);
    EXPECT_TRUE(events(2, Event::Claim).empty());
}

struct ModelCase {
    const char* text;
    const char* name;  // buffer contents afterwards
    bool recognised;
};

TEST_F(UsbBedTest, ReturnModelNameExtractsTheMdlField) {
    const std::string long_name(80, 'X');
    // The table keeps only the pointer from c_str(), so this string has to outlive the loop.
    const std::string long_text = "MDL:" + long_name;
    const ModelCase cases[] = {
        {"MFG:ORVANE;MDL:LX 170G;CLS:SCANNER;", "LX 170G", true},
        {"MDL:LX 100A", "LX 100A", true},               // no ';' behind the field
        {"MFG:ORVANE;MDL:Other 9;", "Other 9", false},  // kept, but not the family
        {"MFG:ORVANE;CMD:NETA;", "untouched", false},   // no MDL
        {"MFG:ORVANE;MDL:;", "", false},
        {"MFG:ORVANE;MDL", "", false},  // nothing behind the name
        {long_text.c_str(), nullptr, false},
    };
    for (const ModelCase& c : cases) {
        // The preset text shows whether the buffer was written: it survives when there is no MDL
        // field, while an empty field overwrites it.
        char buffer[64] = "untouched";
        char* result = plugin_->ReturnModelName(c.text, buffer);
        EXPECT_EQ(result, c.recognised ? buffer : nullptr) << c.text;
        // A null name marks the overlong row: of 80 characters, 63 are kept and the last byte of
        // the buffer is left for the terminator.
        EXPECT_EQ(std::string(buffer), c.name != nullptr ? c.name : long_name.substr(0, 63))
            << c.text;
    }
    EXPECT_EQ(plugin_->ReturnModelName(nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace velmo::usbbed
