// WriteDefaultDevice against a configuration tree under VELMO_ROOT.
#include "backend/device/default_device.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/unit/log_capture.h"

namespace {

namespace fs = std::filesystem;
using velmo::WriteDefaultDevice;

class DefaultDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmo-root-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ + VELMO_SANE_CONFIG_DIR;
        file_ = dir_ + "/velmo.conf";
        fs::create_directories(dir_);
        setenv("VELMO_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VELMO_ROOT");
        fs::remove_all(root_);
    }
    void write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Everything but the configuration file itself (no temporary left behind).
    std::size_t other_files() const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) n += entry.path() != file_;
        return n;
    }
    std::string root_, dir_, file_;
};

struct RewriteCase {
    const char* what;
    std::string before;
    std::string address;
    std::string after;
};

TEST_F(DefaultDevice, RewritesOnlyTheDefaultLine) {
    const std::string long_address(200, '7');
    const RewriteCase cases[] = {
        {"last line", "nID 1\nusb 0x2ad9 0x0101\ndefault 10.0.0.5\n", "10.0.0.7",
         "nID 1\nusb 0x2ad9 0x0101\ndefault 10.0.0.7\n"},
        {"absent: appended", "nID 1\n  ipv4 10.0.0.3 \n", "10.0.0.7",
         "nID 1\n  ipv4 10.0.0.3 \ndefault 10.0.0.7\n"},
        {"absent, no final newline", "nID 1", "10.0.0.7", "nID 1\ndefault 10.0.0.7\n"},
        {"empty file", "", "10.0.0.7", "default 10.0.0.7\n"},
        {"middle line", "# top\ndefault 10.0.0.5\nmemlimit 100\n", "10.0.0.7",
         "# top\ndefault 10.0.0.7\nmemlimit 100\n"},
        {"comment mentioning default", "# default 10.0.0.5 is written here\n#default 1.1.1.1\n",
         "10.0.0.7", "# default 10.0.0.5 is written here\n#default 1.1.1.1\ndefault 10.0.0.7\n"},
        {"indented, CRLF, no final newline",
         "nID 1\r\n\tdefault 10.0.0.5\r\nname x\r\n  default 10.0.0.6\r", "10.0.0.7",
         "nID 1\r\n\tdefault 10.0.0.5\r\nname x\r\ndefault 10.0.0.7\r"},
        {"a line break in the address goes no further", "default 10.0.0.5\n",
         "10.0.0.7\nipv4 6.6.6.6", "default 10.0.0.7\n"},
        {"entry at most 127 characters", "", long_address,
         "default " + long_address.substr(0, 119) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.before);
        EXPECT_EQ(WriteDefaultDevice(c.address.c_str()), 1);
        EXPECT_EQ(read(), c.after);
        EXPECT_EQ(other_files(), 0u);
    }
}

TEST_F(DefaultDevice, KeepsTheFileMode) {
    write("default 10.0.0.5\n");
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(WriteDefaultDevice("10.0.0.7"), 1);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DefaultDevice, MissingFileIsReportedAndNotCreated) {
    velmo::test::LogCapture log;
    EXPECT_EQ(WriteDefaultDevice("10.0.0.7"), 4);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(log.contains("Open configuration file " + file_ + " failed.\n"));
}

TEST_F(DefaultDevice, OversizedFileIsLeftAlone) {
    const std::string big = "default 10.0.0.5\n" + std::string(1 << 21, '#');
    write(big);
    EXPECT_EQ(WriteDefaultDevice("10.0.0.7"), 4);
    EXPECT_EQ(read(), big);
}

// Runs WriteDefaultDevice as an ordinary user (the test usually runs as root,
// whom file modes do not stop) and returns its result.
int write_as_unprivileged_user(const char* address) {
    if (geteuid() != 0) return WriteDefaultDevice(address);
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return -1;
    pid_t child = fork();
    if (child == 0) {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
        _exit(WriteDefaultDevice(address));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DefaultDevice, UnwritableFileIsLeftIntactAndAWritableOneInAClosedDirectoryIsRewritten) {
    const std::string before = "nID 1\ndefault 10.0.0.5\n";
    fs::permissions(root_, fs::perms::all);  // reachable for the unprivileged user
    struct Case {
        const char* what;
        bool file_writable;  // else only the directory is writable
        int result;
        const char* after;
    } cases[] = {{"file not writable", false, 4, "nID 1\ndefault 10.0.0.5\n"},
                 {"directory not writable", true, 1, "nID 1\ndefault 10.0.0.7\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(before);
        const passwd* nobody = getpwnam("nobody");
        bool as_root = geteuid() == 0;
        if (as_root) {
            ASSERT_NE(nobody, nullptr);
        }
        if (c.file_writable) {
            // The file may be opened for writing, the directory gets no new file.
            if (as_root) {
                ASSERT_EQ(chown(file_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
            fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_exec | fs::perms::others_exec);
        } else {
            fs::permissions(file_,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            fs::permissions(dir_, fs::perms::all);
        }
        EXPECT_EQ(write_as_unprivileged_user("10.0.0.7"), c.result);
        EXPECT_EQ(read(), c.after);
        EXPECT_EQ(other_files(), 0u);
        fs::permissions(dir_, fs::perms::owner_all);
        fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    }
}

}  // namespace
