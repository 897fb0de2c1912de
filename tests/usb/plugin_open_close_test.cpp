#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>

#include "tests/usb/usb_bed_fixture.h"

namespace velmo::usbbed {
namespace {

using OpenClose = OneScannerTest;

// The UNIX sockets bound inside the testbed ("socket:[inode]"): umockdev's
// listeners and the connections they accepted. The bed's worker thread
// closes its end of a connection some time after the client closed its own,
// so these would make any count of descriptors a matter of luck.
std::set<std::string> bed_sockets() {
    std::set<std::string> sockets;
    const std::string bed = std::getenv("UMOCKDEV_DIR");
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field[8];
        for (std::string& f : field) fields >> f;
        if (field[7].starts_with(bed + "/")) sockets.insert("socket:[" + field[6] + "]");
    }
    return sockets;
}

// The process's descriptors, the bed's own sockets left out.
int open_descriptors() {
    std::set<std::string> bed = bed_sockets();
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Gone since the listing: the worker closing its end of a connection.
        if (error) continue;
        count += bed.count(target) == 0;
    }
    return count;
}

TEST_F(OpenClose, SecondOpenAndSecondCloseReportTheState) {
    EXPECT_EQ(plugin_->Open_device(2, 1), 0);
    EXPECT_EQ(plugin_->Open_device(2, 1), 1);
    EXPECT_EQ(plugin_->Close_device(2, 1), 0);
    EXPECT_EQ(plugin_->Close_device(2, 1), 1);
    EXPECT_NE(log_text().find("Reopen device\n"), std::string::npos);
}

// Close drains what the scanner still sends, clears both halts, releases the
// interface, and drops a chunk that was not used up.
TEST_F(OpenClose, CloseDrainsClearsHaltsReleasesAndFreesTheReader) {
    ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    Bytes first = pattern(32 * 64, 1);
    queue(first);
    Bytes line(32);
    ASSERT_EQ(plugin_->Read(2, line.data(), 32), 32);
    queue(pattern(700, 50));  // unread input at close
    ASSERT_EQ(plugin_->Close_device(2, 1), 0);

    std::vector<Event> all = device(2).events();
    std::vector<std::pair<Event::Kind, int>> tail;
    for (const Event& e : all) {
        if (e.kind == Event::ClearHalt || e.kind == Event::Release)
            tail.emplace_back(e.kind, e.endpoint);
    }
    EXPECT_EQ(tail, (std::vector<std::pair<Event::Kind, int>>{
                        {Event::ClearHalt, 0x82}, {Event::ClearHalt, 0x02}, {Event::Release, 1}}));
    EXPECT_NE(log_text().find("700 bytes data unreaded!\n"), std::string::npos);

    ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    Bytes next = pattern(32 * 64, 9);
    queue(next);
    ASSERT_EQ(plugin_->Read(2, line.data(), 32), 32);
    EXPECT_EQ(line, Bytes(next.begin(), next.begin() + 32));  // not the old chunk's second line
    EXPECT_EQ(plugin_->Close_device(2, 1), 0);
}

// A device that keeps sending cannot hold the close longer than the drain
// time-out; what was thrown away is counted.
TEST_F(OpenClose, DrainOfADeviceThatKeepsSendingIsBounded) {
    ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    device(2).update([&](DeviceFunction&) { function_->endless_in = true; });
    plugin_->set_timeout(3, 1000);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(plugin_->Close_device(2, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    std::string log = log_text();
    std::size_t used_up = log.find("Drain time-out of 1000 ms used up, ");
    ASSERT_NE(used_up, std::string::npos) << log;
    long long thrown = std::stoll(log.substr(used_up + 35));
    EXPECT_GT(thrown, 0);
    EXPECT_NE(log.find(" : " + std::to_string(thrown) + " bytes data unreaded!\n"),
              std::string::npos);
}

TEST_F(OpenClose, RepeatedOpenAndCloseLeaksNoDescriptor) {
    ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    ASSERT_EQ(plugin_->Close_device(2, 1), 0);
    int before = open_descriptors();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(plugin_->Open_device(2, 1), 0) << i;
        ASSERT_EQ(plugin_->Close_device(2, 1), 0) << i;
    }
    EXPECT_EQ(open_descriptors(), before);
}

// The dump holds scanned pages: private to the user, and a symbolic link
// planted at its path is neither followed nor replaced.
TEST_F(OpenClose, RawDumpIsPrivateAndNeverFollowsASymbolicLink) {
    std::filesystem::path dump = root_ / "tmp/saneraw";
    { std::ofstream(dump) << "old"; }
    ::chmod(dump.c_str(), 0644);
    ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    queue(pattern(32 * 64, 4));
    Bytes line(32);
    ASSERT_EQ(plugin_->Read(2, line.data(), 32), 32);
    struct stat st {};
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(raw_dump().size(), 32u * 64);
    ASSERT_EQ(plugin_->Close_device(2, 1), 0);

    std::filesystem::remove(dump);
    std::filesystem::path target = root_ / "victim";
    { std::ofstream(target) << "keep"; }
    std::filesystem::create_symlink(target, dump);
    ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    queue(pattern(32 * 64, 5));
    ASSERT_EQ(plugin_->Read(2, line.data(), 32), 32);  // the scan goes on without the dump
    ASSERT_EQ(plugin_->Close_device(2, 1), 0);
    std::ifstream in(target);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(dump));
}

// Pages are copied only while the log traces, and a second link at the
// dump's path is some other file: neither is written to or emptied.
TEST_F(OpenClose, RawDumpOnlyWhileTracingAndNeverThroughAHardLink) {
    std::filesystem::path dump = root_ / "tmp/saneraw";
    std::filesystem::path target = root_ / "victim";
    Bytes line(32);
    enum Case { kLogDiscarded, kHardLink };
    FILE* discard = fopencookie(nullptr, "w", cookie_io_functions_t{});
    ASSERT_NE(discard, nullptr);
    for (Case c : {kHardLink, kLogDiscarded}) {
        std::filesystem::remove(dump);
        { std::ofstream(target) << "keep"; }
        if (c == kHardLink) {
            std::filesystem::create_hard_link(target, dump);
        } else {
            // As the backend leaves a plug-in whose log it withdrew.
            plugin_->yv_dbg_start(discard, discard, discard);
        }
        ASSERT_EQ(plugin_->Open_device(2, 1), 0) << c;
        queue(pattern(32 * 64, 6));
        ASSERT_EQ(plugin_->Read(2, line.data(), 32), 32) << c;
        ASSERT_EQ(plugin_->Close_device(2, 1), 0) << c;
        std::ifstream in(target);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "keep") << c;
        if (c == kLogDiscarded) {
            EXPECT_FALSE(std::filesystem::exists(dump));
        }
    }
    plugin_->yv_dbg_start(log_, log_, log_);
    std::fclose(discard);
}

}  // namespace
}  // namespace velmo::usbbed
