// Binding the plug-ins at sane_init and unloading them at sane_exit, with
// test plug-ins laid into a private tree.
#include "backend/device/transport_binding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "backend/sane/entry_points.h"
#include "tests/unit/backend_tree.h"

namespace {

using namespace velmo::test;

// With both plug-ins complete, init binds them, the plug-ins' own messages then show up in the
// log, and exit has to undo all of it. The table calls work only between sane_velmo_init and
// sane_velmo_exit, so the order of the steps matters.
TEST(Binding, CompletePlugInsBindAndReceiveTheTrace) {
    BackendTree tree;
    tree.install(kFakeUsb, kFakeNet);
    tree.create_trace();
    ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
    std::string log = tree.trace();
    EXPECT_EQ(occurrences(log, " : Test 1\n"), 2) << log;
    EXPECT_EQ(occurrences(log, " : Test 2\n"), 2);
    EXPECT_EQ(occurrences(log, " : Test 3\n"), 2);
    EXPECT_NE(log.find(" : Test 4,retval==1\n"), std::string::npos);
    // The failure messages for a missing operation contain this text, as the next test shows, so a
    // complete pair must not log it.
    EXPECT_EQ(log.find("Loaded "), std::string::npos);
    // For a missing text find returns npos, the largest value, so this comparison alone would also
    // hold without a Test 4 line; the retval check above rules that out.
    EXPECT_LT(log.find("Test 3\n"), log.find("Test 4"));

    // Both plug-ins write into the trace once bound, and they were given the
    // endpoints and the port before.
    velmo::g_transport_ops[velmo::kLinkUsb].Lset_timeout(2, 1234);
    velmo::g_transport_ops[velmo::kLinkNet].Lset_timeout(2, 4321);
    log = tree.trace();
    EXPECT_NE(log.find("File[ fake_usb ], at Line[ "), std::string::npos);
    EXPECT_NE(log.find(" : fake set_timeout 2 1234\n"), std::string::npos);
    EXPECT_NE(log.find(" : fake set_timeout 2 4321\n"), std::string::npos);
    EXPECT_EQ(log.find("fake set_endpoint"), std::string::npos);  // before the stream

    EXPECT_TRUE(tree.loaded("libtrvusb-ulmar.so"));
    EXPECT_TRUE(tree.loaded("libtrvnet-ulmar.so"));
    sane_velmo_exit();
    EXPECT_FALSE(tree.loaded("libtrvusb-ulmar.so"));
    EXPECT_FALSE(tree.loaded("libtrvnet-ulmar.so"));
    EXPECT_EQ(velmo::gLib_Handle_usb, nullptr);
    EXPECT_EQ(velmo::gLib_Handle_net, nullptr);
    // One operation stands for the table here: a pointer left behind would lead into a library
    // that is no longer mapped.
    EXPECT_EQ(velmo::g_transport_ops[velmo::kLinkUsb].LRead, nullptr);
}

// Each row breaks the pair in one place, and a null entry leaves that plug-in out. Init must then
// fail as a whole, even when the other plug-in is complete, and unload whatever it had loaded.
TEST(Binding, AMissingPieceFailsInitAndNamesIt) {
    struct Case {
        const char* usb;
        const char* net;
        const char* message;  // expected in the log
        const char* absent;   // must not be in the log
    } cases[] = {
        {kFakeUsbNoTotalSize, kFakeNet, " : Loaded LUSB_SetDataTotalSize ", "Test 4"},
        {kFakeUsb, kFakeNetNoStatus, " : Loaded GetStatusFromSpecialPort error ", nullptr},
        {nullptr, kFakeNet, "ERR : File[ brisa_sanei ]", "Test 1"},
        {kFakeUsb, nullptr, "libtrvnet-ulmar.so.\n", "Test 4"},
    };
    // A new tree for each row keeps the log and the loaded libraries of one row out of the checks
    // of the next.
    for (const Case& c : cases) {
        BackendTree tree;
        tree.install(c.usb, c.net);
        tree.create_trace();
        EXPECT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_INVAL) << c.message;
        std::string log = tree.trace();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // The row whose network plug-in lacks the status operation forbids no text, because Test 4
        // is still logged there, with retval==0.
        if (c.absent != nullptr) {
            EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
        }
        // The plug-ins stay silent and nothing stays loaded.
        EXPECT_EQ(log.find("fake_"), std::string::npos) << log;
        EXPECT_FALSE(tree.loaded("libtrvusb-ulmar.so"));
        EXPECT_FALSE(tree.loaded("libtrvnet-ulmar.so"));
        sane_velmo_exit();
    }
}

// Below the tree every directory on the way to a plug-in, and the plug-in
// itself, must be the user's or root's alone to change: another user could
// have planted what such a place holds, and velmo would run it.
TEST(Binding, APlugInWhereOthersCouldHavePlantedItIsRefused) {
    namespace fs = std::filesystem;
    enum Planting {
        kOpenPlugInDirectory,
        kOpenLibDirectory,
        kOpenPlugIn,
        kLinkedDirectory,
        kOtherUsersPlugIn
    };
    struct Case {
        Planting planting;
        // The rows hold only the end of the refused path and the reason; the root in front differs
        // with the tree, so the checks below look for the two parts separately.
        const char* refused;  // the component the log names
    } cases[] = {
        {kOpenPlugInDirectory, "/usr/lib/orvane_yv is not the user's or root's alone to change"},
        {kOpenLibDirectory, "/usr/lib is not the user's or root's alone to change"},
        {kOpenPlugIn, "/libtrvusb-ulmar.so is not the user's or root's alone to change"},
        {kLinkedDirectory, "/usr/lib/orvane_yv is a link"},
        {kOtherUsersPlugIn, "/libtrvusb-ulmar.so is not the user's or root's alone to change"},
    };
    for (const Case& c : cases) {
        // Giving a file to another user takes root's rights, so without them this row is passed
        // over and the other four still run.
        if (c.planting == kOtherUsersPlugIn && geteuid() != 0) continue;  // needs root
        BackendTree tree;
        tree.install(kFakeUsb, kFakeNet);
        tree.create_trace();
        fs::path plugins = tree.root() / "usr/lib/orvane_yv";
        switch (c.planting) {
            case kOpenPlugInDirectory:
                fs::permissions(plugins, fs::perms::all);
                break;
            case kOpenLibDirectory:
                // Only the parent is opened and the plug-in directory keeps its own mode, so the
                // row passes only if the check looks further up than the directory that holds the
                // file.
                fs::permissions(plugins.parent_path(), fs::perms::all);
                break;
            case kOpenPlugIn:
                // The add option keeps the existing mode bits; without it the file would be left
                // with the write bit for others and nothing else.
                fs::permissions(plugins / "libtrvusb-ulmar.so", fs::perms::others_write,
                                fs::perm_options::add);
                break;
            case kLinkedDirectory:
                // The link's target is relative and resolves beside the link, in usr/lib, so the
                // plug-in can still be reached by its usual path. That leaves the link itself as
                // the reason to refuse.
                fs::rename(plugins, tree.root() / "usr/lib/elsewhere");
                fs::create_directory_symlink("elsewhere", plugins);
                break;
            case kOtherUsersPlugIn:
                // This row runs as root, so an owner of 65534 is neither the user nor root.
                ASSERT_EQ(chown((plugins / "libtrvusb-ulmar.so").c_str(), 65534, 65534), 0);
                break;
        }
        EXPECT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_INVAL) << c.refused;
        std::string log = tree.trace();
        EXPECT_NE(log.find(std::string(" : plug-in refused: ") + tree.root().string()),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string(c.refused) + "\n"), std::string::npos) << log;
        // The plug-in's code never ran.
        EXPECT_EQ(log.find("fake_"), std::string::npos) << log;
        // A complete pair logs Test 1, so its absence shows that init stopped before that step.
        EXPECT_EQ(log.find(" : Test 1\n"), std::string::npos) << log;
        EXPECT_FALSE(tree.loaded("libtrvusb-ulmar.so"));
        sane_velmo_exit();
    }
}

// Retval in the Test 4 line tells whether the network plug-in bound completely: 1 for the complete
// pair in the first test, 0 here, where one operation is missing.
TEST(Binding, NetworkPlugInMissingAnOperationReportsRetvalZero) {
    BackendTree tree;
    tree.install(kFakeUsb, kFakeNetNoStatus);
    tree.create_trace();
    EXPECT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_INVAL);
    EXPECT_NE(tree.trace().find(" : Test 4,retval==0\n"), std::string::npos);
    sane_velmo_exit();
}

// Nothing is installed, so loading the USB plug-in fails and the log must give its full path below
// the tree's root. Init's result is not looked at here; the test of missing pieces covers it.
TEST(Binding, FailedLoadNamesThePath) {
    BackendTree tree;
    tree.create_trace();
    sane_velmo_init(nullptr, nullptr);
    std::string expected =
        "Failed to load " + (tree.root() / "usr/lib/orvane_yv/libtrvusb-ulmar.so").string() + ".\n";
    EXPECT_NE(tree.trace().find(expected), std::string::npos) << tree.trace();
    sane_velmo_exit();
}

// Addresses are compared, not contents: 1 and 2 lead to their own slots, while 0 and unknown
// values such as 7, -1 and 255 share slot 0, so no link type indexes outside the table.
TEST(TransportTable, OnlyTheThreeLinkTypesHaveTablesOfTheirOwn) {
    struct Case {
        int link_type, slot;
    } cases[] = {{1, 1}, {2, 2}, {0, 0}, {7, 0}, {-1, 0}, {255, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(&velmo::transport_ops(c.link_type), &velmo::g_transport_ops[c.slot])
            << c.link_type;
    }
}

// Builds a reply with the magic in bytes 0 to 3, the marker in byte 4 and the model text from byte
// 16. The text is cut to 63 characters, and the zero fill ends it.
std::array<char, 512> reply(uint8_t marker, const char* model) {
    std::array<char, 512> bytes{};
    std::memcpy(bytes.data(), "NETA", 4);
    bytes[4] = static_cast<char>(marker);
    bytes[5] = 1;
    bytes[15] = 7;
    std::snprintf(bytes.data() + 16, 64, "%s", model);
    return bytes;
}

// A match needs the magic, the marker 0x20 and a known model somewhere in the text, so a longer
// text around the name is accepted while a right name under marker 0x10 is not.
TEST(NetReplyMatch, AcceptsOnlyReplyMarkedRepliesNamingAKnownModel) {
    struct Case {
        uint8_t marker;
        const char* model;
        int expected;
    } cases[] = {
        {0x20, "LX 150W", 1}, {0x20, "ORVANE LX 100A scanner", 1},
        {0x10, "LX 150W", 0}, {0x20, "LX 999", 0},
        {0x20, "", 0},
    };
    for (const Case& c : cases) {
        auto bytes = reply(c.marker, c.model);
        EXPECT_EQ(velmo::NetReplyMatch(bytes.data()), c.expected) << c.model;
    }
    auto no_magic = reply(0x20, "LX 150W");
    no_magic[0] = 'X';
    EXPECT_EQ(velmo::NetReplyMatch(no_magic.data()), 0);
    EXPECT_EQ(velmo::NetReplyMatch(nullptr), 0);

    // A datagram that fills the whole buffer has no terminator.
    std::array<char, 512> full;
    full.fill('A');
    std::memcpy(full.data(), "NETA", 4);
    full[4] = 0x20;
    // Six characters fill bytes 505 to 510 and byte 511 stays 'A', so the W that would complete
    // the name is not there.
    std::memcpy(full.data() + 505, "LX 150", 6);  // cut at the buffer's end
    EXPECT_EQ(velmo::NetReplyMatch(full.data()), 0);
    // Seven characters fill bytes 505 to 511, so a name that ends exactly on the last byte must
    // still be found, without reading past it for a terminator.
    std::memcpy(full.data() + 505, "LX 100A", 7);
    EXPECT_EQ(velmo::NetReplyMatch(full.data()), 1);
}

}  // namespace
