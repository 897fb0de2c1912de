// Enumeration, naming, sorting and handles, against test plug-ins that
// report fixed devices.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "backend/device/config_file.h"
#include "backend/device/device_discovery.h"
#include "backend/device/device_handles.h"
#include "backend/device/transport_binding.h"
#include "backend/protocol/device_status.h"
#include "backend/sane/entry_points.h"
#include "tests/unit/backend_tree.h"

namespace {

using namespace velmo::test;

// Copies exactly four tag bytes and no terminating null, so a tag needs at least four characters.
// g_n_netlist stays as it is: the caller sets how many records count.
void configure(int record, const char* tag, const char* address) {
    std::memcpy(velmo::g_net_iplist[record].tag, tag, 4);
    std::snprintf(velmo::g_net_iplist[record].address, velmo::kNetAddressSize, "%s", address);
}

// A test first calls report() to say what the fake plug-ins find, fills configuration records if
// it needs them, then calls init() and lists or opens devices. The plug-ins' messages land in the
// trace file, where tests look up which calls were made.
class DeviceList : public ::testing::Test {
  protected:
    void SetUp() override {
        // The configuration records are globals that outlive a test, so they are emptied before
        // each one.
        for (velmo::NetListRecord& record : velmo::g_net_iplist) record = velmo::NetListRecord{};
        velmo::g_n_netlist = 0;
        tree_.install(kFakeUsb, kFakeNet);
        tree_.create_trace();
    }
    void TearDown() override {
        // Also runs after a test that has already called sane_velmo_exit, so a second call in a
        // row has to be harmless.
        sane_velmo_exit();
        unsetenv("VELMO_FAKE_USB_DEVICES");
        unsetenv("VELMO_FAKE_NET_DEVICES");
        unsetenv("VELMO_FAKE_NET_STATUS");
    }

    // Entries are "number=model" or "address=model", separated by semicolons. status names the
    // scanners that answer a direct query, whether or not the broadcast finds them. Calling it
    // again changes what the next enumeration sees.
    static void report(const char* usb, const char* net, const char* status = "") {
        setenv("VELMO_FAKE_USB_DEVICES", usb, 1);
        setenv("VELMO_FAKE_NET_DEVICES", net, 1);
        setenv("VELMO_FAKE_NET_STATUS", status, 1);
    }

    // The names of the SANE list up to its terminating null.
    static std::vector<std::string> listed() {
        const SANE_Device** list = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(sane_velmo_get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
        std::vector<std::string> names;
        for (int i = 0; list[i] != nullptr; ++i) {
            EXPECT_STREQ(list[i]->vendor, "ORVANE");
            EXPECT_STREQ(list[i]->type, "Flatbed/ADF scanner");
            names.emplace_back(list[i]->name);
        }
        return names;
    }

    // A fatal failure here leaves only init(); the calling test goes on.
    void init() { ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD); }

    BackendTree tree_;
};

TEST_F(DeviceList, NamesUsbAndNetworkScannersAndSkipsThoseWithoutModel) {
    // Device 6 has no model and is skipped, and the "No" in a name counts the named scanners:
    // device 7 becomes "USB No 2". Blanks turn into underscores in the name, while the model keeps
    // them.
    report("5=LX 100A;6=;7=LX 100A", "10.9.0.20=LX 150W");
    init();
    const SANE_Device** list = nullptr;
    sane_velmo_get_devices(&list, SANE_FALSE);
    // Checked fatally, since the lines below read through the first three entries.
    ASSERT_NE(list[2], nullptr);
    EXPECT_STREQ(list[0]->name, "LX_100A-USB No 1");
    EXPECT_STREQ(list[0]->model, "LX 100A");
    EXPECT_STREQ(list[1]->name, "LX_100A-USB No 2");
    EXPECT_STREQ(list[2]->name, "LX_150W-IP-10.9.0.20");
    EXPECT_STREQ(list[2]->model, "LX 150W");
    EXPECT_EQ(list[3], nullptr);
    EXPECT_EQ(velmo::g_link_layer_device_list[1].device_number, 7u);
    EXPECT_EQ(velmo::g_link_layer_device_list[2].link_type, velmo::kLinkNet);
    EXPECT_NE(tree_.trace().find(" : Get model happen wrong!!\n"), std::string::npos);
    // 253 is what remains of the 256 places after the three devices reported over USB; the one
    // without a model is counted too.
    EXPECT_NE(tree_.trace().find(" : fake Find_available_devices max=253\n"), std::string::npos);
}

TEST_F(DeviceList, ASecondEnumerationWithFewerDevicesEndsRightAfterThem) {
    report("5=LX 100A;7=LX 100D", "10.9.0.20=LX 150W;10.9.0.21=LX 150V");
    init();
    EXPECT_EQ(listed().size(), 4u);
    // Three fewer devices than before: the comparison with a single name fails if an entry of the
    // first enumeration is still reachable behind the new one.
    report("5=LX 100A", "");
    EXPECT_EQ(listed(), std::vector<std::string>{"LX_100A-USB No 1"});
}

// The configured and the default scanner follow the USB ones. A scanner is
// USB by its link type and a configured address matches a scanner's address
// as a number: neither a longer address that begins alike nor model text
// that spells "USB" or an address moves a scanner up.
TEST_F(DeviceList, ConfiguredAndDefaultScannersFollowTheUsbOnes) {
    // An empty ipv4 or defa means that the row sets no such record.
    struct Case {
        const char* name;
        const char* network;
        const char* ipv4;
        const char* defa;
        std::vector<std::string> order;  // after LX_100A-USB No 1
    };
    // In each row the plug-in reports the network scanners in an order other than the expected
    // one, so leaving them unsorted would fail. In the first row .3 is configured and .1 is the
    // default: they come first in that sequence, and .12 and .4 keep their places relative to each
    // other.
    const Case cases[] = {
        {"configured, then default",
         "10.9.0.1=LX 150W;10.9.0.12=LX 170E;10.9.0.3=LX 150V;10.9.0.4=LX 100D",
         "10.9.0.3",
         "10.9.0.1",
         {"LX_150V-IP-10.9.0.3", "LX_150W-IP-10.9.0.1", "LX_170E-IP-10.9.0.12",
          "LX_100D-IP-10.9.0.4"}},
        {"a longer address that begins alike",
         "10.77.0.111=LX 150W;10.77.0.11=LX 150V",
         "10.77.0.11",
         "",
         {"LX_150V-IP-10.77.0.11", "LX_150W-IP-10.77.0.111"}},
        {"the default against a longer address",
         "10.77.0.111=LX 150W;10.77.0.11=LX 150V",
         "",
         "10.77.0.11",
         {"LX_150V-IP-10.77.0.11", "LX_150W-IP-10.77.0.111"}},
        {"model text that says USB",
         "10.9.0.2=USB LX 100D;10.9.0.1=LX 150W",
         "10.9.0.1",
         "",
         {"LX_150W-IP-10.9.0.1", "USB_LX_100D-IP-10.9.0.2"}},
        {"model text that spells the address",
         "10.9.0.5=LX 150W-IP-10.9.0.3;10.9.0.3=LX 150V",
         "10.9.0.3",
         "",
         {"LX_150V-IP-10.9.0.3", "LX_150W-IP-10.9.0.3-IP-10.9.0.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the records of the row before, which would otherwise still move scanners up.
        for (velmo::NetListRecord& record : velmo::g_net_iplist) record = velmo::NetListRecord{};
        report("5=LX 100A", c.network);
        if (*c.ipv4 != '\0') configure(0, "ipv4", c.ipv4);
        if (*c.defa != '\0') configure(1, "defa", c.defa);
        // Both records count even where a row filled only one, so an empty record has to be passed
        // over.
        velmo::g_n_netlist = 2;
        init();
        std::vector<std::string> expected{"LX_100A-USB No 1"};
        expected.insert(expected.end(), c.order.begin(), c.order.end());
        EXPECT_EQ(listed(), expected);
        // Discovery found the configured scanner: it is not asked again.
        EXPECT_EQ(tree_.trace().find("fake GetStatusFromSpecialPort"), std::string::npos);
        // Ends the row's session, so that the next init() starts afresh with the new environment
        // and records.
        sane_velmo_exit();
    }
}

TEST_F(DeviceList, AConfiguredScannerThatAnswersIsAddedAndListedFirst) {
    // The broadcast finds only the LX 150W; the LX 1900K is known solely through the direct query
    // of its configured address.
    report("", "10.9.0.20=LX 150W", "10.8.0.7=LX 1900K");
    configure(0, "ipv4", "10.8.0.7");
    velmo::g_n_netlist = 1;
    init();
    EXPECT_EQ(listed(), (std::vector<std::string>{"LX_1900K-IP-10.8.0.7", "LX_150W-IP-10.9.0.20"}));
    // In the device table it comes after the broadcast's scanners.
    EXPECT_STREQ(velmo::g_link_layer_device_list[1].name, "LX_1900K-IP-10.8.0.7");
}

TEST_F(DeviceList, ConfiguredScannerThatDoesNotAnswerIsNotAdded) {
    report("", "10.9.0.20=LX 150W", "");
    configure(0, "ipv4", "10.8.0.7");
    velmo::g_n_netlist = 1;
    init();
    EXPECT_EQ(listed(), std::vector<std::string>{"LX_150W-IP-10.9.0.20"});
    struct in_addr address {};
    inet_aton("10.8.0.7", &address);
    EXPECT_NE(tree_.trace().find(" : fake GetStatusFromSpecialPort " +
                                 std::to_string(static_cast<int32_t>(address.s_addr)) + "\n"),
              std::string::npos);
}

// The configuration counts lines; only the ten records exist.
TEST_F(DeviceList, LineCountBeyondTheRecordsReadsNoFurther) {
    report("", "", "10.8.0.7=LX 1900K");
    // Record 9 is the last of the ten. Finding its scanner shows that the search goes right to the
    // end of the array, while the count of 200 must not carry it past.
    configure(9, "ipv4", "10.8.0.7");
    velmo::g_n_netlist = 200;
    init();
    EXPECT_EQ(listed(), std::vector<std::string>{"LX_1900K-IP-10.8.0.7"});
}

// "10.9.H.L=model;..." for count scanners from 10.9.0.1 on.
std::string network_scanners(int count, const char* model) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        // The count runs over into the third number: scanner 255 ends in 0.255 and scanner 256 in
        // 1.0, so addresses stay distinct for a full table. The last entry gets no semicolon.
        text += "10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "=" + model +
                (i < count ? ";" : "");
    }
    return text;
}

// An office's twelve scanners on one subnet: every one is listed, in the
// plug-in's order, and opens by its name.
TEST_F(DeviceList, EveryScannerFoundIsListedAndOpens) {
    report("1=LX 100A", network_scanners(12, "LX 150W").c_str());
    init();
    std::vector<std::string> names = listed();
    // One USB and twelve network scanners; fatal, because the lines below index up to 12.
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names[0], "LX_100A-USB No 1");
    for (int i = 1; i <= 12; ++i) {
        EXPECT_EQ(names[static_cast<std::size_t>(i)], "LX_150W-IP-10.9.0." + std::to_string(i));
    }
    for (const std::string& name : names) {
        SANE_Handle handle = nullptr;
        EXPECT_EQ(sane_velmo_open(name.c_str(), &handle), SANE_STATUS_GOOD) << name;
        // Closed before the next one is opened, so one handle at a time is in use.
        sane_velmo_close(handle);
    }
}

// The tables have a generous bound against a flood of answers: reached, it
// is logged, the scanners found keep their places and names, and the
// configured scanner is left out.
TEST_F(DeviceList, WithEveryPlaceTakenTheConfiguredScannerIsLeftOut) {
    const int places = velmo::kLinkDeviceSlots;
    // Six USB scanners leave 250 of the 256 places, though the network offers 256 more. The last
    // one listed therefore ends in .250; that number and the 256 in the log text below have to
    // follow a change of kLinkDeviceSlots.
    report("1=LX 100A;2=LX 100A;3=LX 100A;4=LX 100A;5=LX 100A;6=LX 100A",
           network_scanners(places, "LX 150W").c_str(), "10.8.0.7=LX 1900K");
    configure(0, "ipv4", "10.8.0.7");
    velmo::g_n_netlist = 1;
    init();
    std::vector<std::string> names = listed();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(places));  // and the terminating null
    EXPECT_EQ(velmo::g_dev_cnt, static_cast<uint32_t>(places));
    EXPECT_EQ(names[5], "LX_100A-USB No 6");
    EXPECT_EQ(names.back(), "LX_150W-IP-10.9.0.250");
    // With no place left the configured scanner is not even asked. This must be checked before the
    // open below, since opening a scanner queries its status through the same call.
    EXPECT_EQ(tree_.trace().find("fake GetStatusFromSpecialPort"), std::string::npos);
    EXPECT_NE(tree_.trace().find("Device list full: 256 devices, further scanners are left out\n"),
              std::string::npos);
    SANE_Handle handle = nullptr;
    // The scanner in the last place is a full entry too and opens like the others.
    EXPECT_EQ(sane_velmo_open("LX_150W-IP-10.9.0.250", &handle), SANE_STATUS_GOOD);
}

TEST_F(DeviceList, OpenFindsTheNameInAnyLetterCaseAndSelectsTheLinkType) {
    report("5=LX 100A", "10.9.0.20=LX 150W");
    init();
    listed();
    SANE_Handle usb = nullptr, net = nullptr;
    ASSERT_EQ(sane_velmo_open("lx_100a-usb no 1", &usb), SANE_STATUS_GOOD);
    ASSERT_EQ(sane_velmo_open("LX_150W-IP-10.9.0.20", &net), SANE_STATUS_GOOD);
    // Opening the second handle leaves the first one's link type alone.
    EXPECT_EQ(static_cast<velmo::SaneLayerDevice*>(usb)->link_layer_dev->link_type,
              velmo::kLinkUsb);
    EXPECT_EQ(static_cast<velmo::SaneLayerDevice*>(net)->link_layer_dev->link_type,
              velmo::kLinkNet);
    // A new handle goes to the head of the list, so the one opened last comes first and links to
    // the older.
    EXPECT_EQ(velmo::g_sane_layer_dev_list, net);
    EXPECT_EQ(velmo::g_sane_layer_dev_list->next, usb);
}

// Front ends list the devices again while a handle is open (hot-plug,
// a refresh button); the handle must keep talking to its own scanner.
TEST_F(DeviceList, AnOpenHandleKeepsItsScannerWhenTheListIsRebuilt) {
    report("5=LX 100A", "10.9.0.20=LX 150W;10.9.0.21=LX 150V");
    init();
    listed();
    SANE_Handle handle = nullptr;
    ASSERT_EQ(sane_velmo_open("LX_150V-IP-10.9.0.21", &handle), SANE_STATUS_GOOD);
    // The opened scanner moves from the third place of the table to the first, and another scanner
    // joins. A handle that merely remembered its place would now refer to something else.
    report("", "10.9.0.21=LX 150V;10.9.0.22=LX 100D");
    EXPECT_EQ(listed().size(), 2u);
    const velmo::LinkLayerDevice* device =
        static_cast<velmo::SaneLayerDevice*>(handle)->link_layer_dev;
    EXPECT_STREQ(device->name, "LX_150V-IP-10.9.0.21");
    // For a network scanner the device number is its IPv4 address in network byte order.
    EXPECT_EQ(device->device_number, inet_addr("10.9.0.21"));
    EXPECT_EQ(device->link_type, velmo::kLinkNet);
    sane_velmo_close(handle);
}

TEST_F(DeviceList, OpenWithoutGetDevicesEnumeratesFirst) {
    report("5=LX 100A", "");
    init();
    SANE_Handle handle = nullptr;
    // No listed() call comes before this, so the name can be found only if opening enumerates the
    // devices itself.
    EXPECT_EQ(sane_velmo_open("LX_100A-USB No 1", &handle), SANE_STATUS_GOOD);
    EXPECT_NE(tree_.trace().find("sane_get_devices didn't be called before\n"), std::string::npos);
}

TEST_F(DeviceList, UnknownNameIsInvalidAndOpensNothing) {
    report("5=LX 100A", "");
    init();
    listed();
    // The second name has just a blank too many at its end: the whole name has to match, not only
    // its beginning.
    for (const char* name : {"LX_100A-USB No 2", "LX_100A-USB No 1 "}) {
        // A marker value that is never dereferenced; it shows that a failed open leaves the
        // caller's handle untouched.
        SANE_Handle handle = reinterpret_cast<SANE_Handle>(0x1);
        EXPECT_EQ(sane_velmo_open(name, &handle), SANE_STATUS_INVAL) << name;
        EXPECT_EQ(handle, reinterpret_cast<SANE_Handle>(0x1));
        EXPECT_EQ(velmo::g_sane_layer_dev_list, nullptr);
    }
    EXPECT_NE(tree_.trace().find(" : LX_100A-USB No 2 not exist\n"), std::string::npos);
}

// A bare backend name ("-d velmo") reaches the backend as an empty name: the
// first scanner of the list, like a null name.
TEST_F(DeviceList, EmptyNameOpensTheFirstScanner) {
    report("5=LX 100A;6=LX 100A", "");
    init();
    listed();
    // The cast gives both elements the type const char*, without which the list's element type
    // could not be deduced.
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        SANE_Handle handle = nullptr;
        ASSERT_EQ(sane_velmo_open(name, &handle), SANE_STATUS_GOOD);
        EXPECT_STREQ(static_cast<velmo::SaneLayerDevice*>(handle)->link_layer_dev->name,
                     "LX_100A-USB No 1");
        sane_velmo_close(handle);
    }
}

TEST_F(DeviceList, TwoHandlesCloseInEitherOrder) {
    report("5=LX 100A;6=LX 100A", "");
    init();
    listed();
    // Closing the older handle takes the tail off the list, closing the newer one its head. Either
    // way the other must be left as the only entry.
    for (bool older_first : {true, false}) {
        SANE_Handle older = nullptr, newer = nullptr;
        ASSERT_EQ(sane_velmo_open("LX_100A-USB No 1", &older), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_velmo_open("LX_100A-USB No 2", &newer), SANE_STATUS_GOOD);
        sane_velmo_close(older_first ? older : newer);
        EXPECT_EQ(velmo::g_sane_layer_dev_list, older_first ? newer : older);
        EXPECT_EQ(velmo::g_sane_layer_dev_list->next, nullptr);
        sane_velmo_close(older_first ? newer : older);
        EXPECT_EQ(velmo::g_sane_layer_dev_list, nullptr);
    }
}

TEST_F(DeviceList, ClosingRestoresTheTimeOutsAndClosesOnlyAnOpenDevice) {
    report("5=LX 100A", "");
    init();
    listed();
    SANE_Handle handle = nullptr;
    ASSERT_EQ(sane_velmo_open("LX_100A-USB No 1", &handle), SANE_STATUS_GOOD);
    auto* device = static_cast<velmo::SaneLayerDevice*>(handle);
    // Called directly rather than through sane_velmo_close, so the handle still exists for the
    // second half. Opening a handle does not open the device, hence no Close_device is expected
    // yet.
    velmo::yvCloseDevice(device);
    std::string log = tree_.trace();
    EXPECT_EQ(occurrences(log, " : fake set_timeout "), 4);
    std::size_t order[4];
    int n = 0;
    // The expected sequence is 0, 1, 3, 2 and not ascending; the positions in the trace are
    // compared to prove it.
    for (int selector : {0, 1, 3, 2}) {
        order[n++] = log.find(" : fake set_timeout " + std::to_string(selector) + " 1000\n");
    }
    EXPECT_TRUE(order[0] < order[1] && order[1] < order[2] && order[2] < order[3]) << log;
    EXPECT_EQ(log.find("fake Close_device"), std::string::npos);

    // Set by hand, so that the close path runs without yvOpenDevice.
    device->device_opened = 1;
    velmo::yvCloseDevice(device);
    EXPECT_NE(tree_.trace().find(" : fake Close_device 5\n"), std::string::npos);
    EXPECT_EQ(device->device_opened, 0);
}

// Model text is the scanner's to choose, on the network any peer's: what
// reaches the front end is printable, and the default line carries the
// opened device's own address whatever its name says.
TEST_F(DeviceList, ModelTextIsMadePrintableAndTheDefaultIsTheDevicesAddress) {
    // Each unprintable byte becomes one underscore: the escape and the final 0x01 here, the 0x7f
    // added for USB, the newline and 0xff on the network. The address inside the text is made up,
    // and must not end up in the default line.
    const std::string hostile = "X\x1b[7m-IP-192.0.2.66\x01";
    report(("5=" + hostile + "\x7f").c_str(), "10.9.0.20=LX 150W\n\xff",
           ("10.8.0.7=" + hostile).c_str());
    configure(0, "ipv4", "10.8.0.7");
    velmo::g_n_netlist = 1;
    // The leading slash is cut off because joining a path with an absolute one would discard the
    // left side and lead out of the test's root.
    std::filesystem::path conf = tree_.root() / std::string(VELMO_SANE_CONFIG_DIR).substr(1);
    std::filesystem::create_directories(conf);
    // The file has to exist beforehand, as WriteDefaultDevice does not create it.
    std::ofstream(conf / "velmo.conf") << "# test\n";
    init();
    const SANE_Device** list = nullptr;
    ASSERT_EQ(sane_velmo_get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
    struct Listed {
        std::string name, model;
    };
    std::vector<Listed> seen;
    for (int i = 0; list[i] != nullptr; ++i) seen.push_back({list[i]->name, list[i]->model});
    // USB comes first, then the configured scanner, then the one found by broadcast.
    const std::vector<Listed> expected = {
        {"X_[7m-IP-192.0.2.66__-USB No 1", "X_[7m-IP-192.0.2.66__"},
        {"X_[7m-IP-192.0.2.66_-IP-10.8.0.7", "X_[7m-IP-192.0.2.66_"},
        {"LX_150W__-IP-10.9.0.20", "LX 150W__"},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].name) << i;
        EXPECT_EQ(seen[i].model, expected[i].model) << i;
    }

    SANE_Handle handle = nullptr;
    ASSERT_EQ(sane_velmo_open(seen[1].name.c_str(), &handle), SANE_STATUS_GOOD);
    // Read while the handle is still open: the default line is written on opening, not on closing.
    std::ifstream in(conf / "velmo.conf");
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "# test\ndefault 10.8.0.7\n");
    sane_velmo_close(handle);
}

// The plug-in and device of every call "fake <operation>" in the trace, as
// "fake_usb 5", in the order of the calls.
std::vector<std::string> calls_of(const std::string& log, const std::string& operation) {
    std::vector<std::string> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::size_t file = line.find("File[ ");
        std::size_t call = line.find(" : fake " + operation + " ");
        // Skips lines of the backend itself and calls of other operations.
        if (file == std::string::npos || call == std::string::npos) continue;
        // "File[ " has six characters; the source name runs from there to the next blank.
        std::string source = line.substr(file + 6, line.find(' ', file + 6) - file - 6);
        // " : fake " has eight characters, so the rest starts at the blank behind the operation
        // and "fake_usb" plus " 5" gives "fake_usb 5".
        calls.push_back(source + line.substr(call + 8 + operation.size()));
    }
    return calls;
}

// A USB and a network handle open at once: every call of either handle
// reaches the plug-in serving its own device, whichever handle was opened or
// started last.
TEST_F(DeviceList, EachHandleReachesItsOwnPlugIn) {
    report("5=LX 100A", "10.9.0.20=LX 150W", "10.9.0.20=LX 150W");
    init();
    listed();
    const std::string usb_device = "fake_usb 5";
    const std::string net_device =
        "fake_net " + std::to_string(static_cast<int32_t>(inet_addr("10.9.0.20")));
    for (bool usb_started_last : {false, true}) {
        SCOPED_TRACE(usb_started_last ? "USB device opened last" : "network device opened last");
        // A new trace for each round, since the lists below have to match exactly and may not hold
        // calls of the round before.
        tree_.create_trace();
        SANE_Handle usb = nullptr, net = nullptr;
        ASSERT_EQ(sane_velmo_open("LX_100A-USB No 1", &usb), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_velmo_open("LX_150W-IP-10.9.0.20", &net), SANE_STATUS_GOOD);
        // Opening a handle asks each plug-in once for its own device's status, in the order of the
        // two opens.
        EXPECT_EQ(calls_of(tree_.trace(), "GetStatusFromSpecialPort"),
                  (std::vector<std::string>{usb_device, net_device}));

        // The handles are always opened USB first; only the order in which their devices are
        // started and closed changes between the rounds.
        auto* first = static_cast<velmo::SaneLayerDevice*>(usb_started_last ? net : usb);
        auto* last = static_cast<velmo::SaneLayerDevice*>(usb_started_last ? usb : net);
        ASSERT_EQ(velmo::yvOpenDevice(first), SANE_STATUS_GOOD);
        ASSERT_EQ(velmo::yvOpenDevice(last), SANE_STATUS_GOOD);
        EXPECT_EQ(calls_of(tree_.trace(), "Open_device"),
                  (std::vector<std::string>{usb_started_last ? net_device : usb_device,
                                            usb_started_last ? usb_device : net_device}));
        sane_velmo_close(first);
        sane_velmo_close(last);
        EXPECT_EQ(calls_of(tree_.trace(), "Close_device"),
                  (std::vector<std::string>{usb_started_last ? net_device : usb_device,
                                            usb_started_last ? usb_device : net_device}));
    }
}

TEST_F(DeviceList, ExitWithAHandleOpenClosesItAndEmptiesTheList) {
    report("5=LX 100A", "");
    init();
    listed();
    SANE_Handle handle = nullptr;
    ASSERT_EQ(sane_velmo_open("LX_100A-USB No 1", &handle), SANE_STATUS_GOOD);
    // Marks the device as open by hand, so that exit has something to close.
    static_cast<velmo::SaneLayerDevice*>(handle)->device_opened = 1;
    sane_velmo_exit();
    EXPECT_EQ(velmo::g_sane_layer_dev_list, nullptr);
    EXPECT_NE(tree_.trace().find(" : fake Close_device 5\n"), std::string::npos);
    // The plug-in is unloaded as well, which has to come after its Close_device call.
    EXPECT_FALSE(tree_.loaded("libtrvusb-ulmar.so"));
}

TEST(UsbIdMatch, ListedPairsCountOnlyUpToTheConfiguredNumber) {
    velmo::g_id_list[0] = {0x2ad9, 0x0101};
    velmo::g_id_list[1] = {0x1111, 0x2222};
    // Only the first n_list pairs count, so the second pair is found with 2 and missed with 1, and
    // 0 matches nothing. A vendor from one pair with the product of another is no match. With 200
    // the first pair is still found.
    struct Case {
        uint8_t n_list;
        uint16_t vendor, product;
        bool expected;
    } cases[] = {
        {2, 0x1111, 0x2222, true},  {1, 0x1111, 0x2222, false},  {2, 0x2ad9, 0x2222, false},
        {0, 0x2ad9, 0x0101, false}, {200, 0x2ad9, 0x0101, true},
    };
    for (const Case& c : cases) {
        velmo::g_n_list = c.n_list;
        // Converted to int because a uint8_t would be printed as a character.
        EXPECT_EQ(velmo::usb_id_listed(c.vendor, c.product), c.expected) << int{c.n_list};
    }
    std::vector<unsigned char> record(4200, 0);
    // Bytes 4136 and 4137 hold the vendor, 4138 and 4139 the product. This record has the listed
    // pair the wrong way round and must not match; the swapped values below do. Both bytes of a
    // number are equal, so byte order plays no part.
    record[4136] = 0x22, record[4137] = 0x22, record[4138] = 0x11, record[4139] = 0x11;
    velmo::g_n_list = 2;
    EXPECT_EQ(velmo::UsbIdMatch(record.data()), 0);
    record[4136] = 0x11, record[4138] = 0x22;
    record[4137] = 0x11, record[4139] = 0x22;
    EXPECT_EQ(velmo::UsbIdMatch(record.data()), 1);
}

}  // namespace
