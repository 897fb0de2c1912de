// WriteDefaultDevice against a configuration tree under VELMO_ROOT.
#include "backend/device/default_device.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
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

// Each test gets its own root directory, which VELMO_ROOT puts in front of the configuration
// directory, so WriteDefaultDevice works on file_ and not on the system's configuration.
class DefaultDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmo-root-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern must be a writable array and holds the
        // real name only afterwards.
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
    // Truncates an existing file rather than replacing it, so its mode and owner survive a second
    // write.
    void write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Everything but the configuration file itself (no temporary left behind).
    std::size_t other_files() const {
        std::size_t n = 0;
        // The comparison adds 0 or 1. It works on spelling: the iterator yields dir_ plus a name,
        // just as file_ was put together.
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
    // "default " takes 8 characters, so of these 200 digits 119 fit into an entry of 127; the
    // newline is not counted.
    const std::string long_address(200, '7');
    // The expected text is compared byte for byte. In the CRLF row the earlier default line stays
    // and the last one changes: it loses its indentation, keeps its carriage return and gets no
    // newline. Where the line is absent and the file ends without a newline, one is put in before
    // the appended line.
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
        // Checked for every row, so a temporary file left by one rewrite is noticed at once.
        EXPECT_EQ(other_files(), 0u);
    }
}

TEST_F(DefaultDevice, KeepsTheFileMode) {
    write("default 10.0.0.5\n");
    // Mode 0640 is neither the 0600 that mkstemp gives nor the 0644 of a plain create under umask
    // 022, so a new file with default permissions would show.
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
    // 17 bytes of default line plus 2 MiB of filler. The line could be rewritten, so result 4
    // comes from the size alone.
    const std::string big = "default 10.0.0.5\n" + std::string(1 << 21, '#');
    write(big);
    EXPECT_EQ(WriteDefaultDevice("10.0.0.7"), 4);
    EXPECT_EQ(read(), big);
}

// Runs WriteDefaultDevice as an ordinary user (the test usually runs as root,
// whom file modes do not stop) and returns its result.
int write_as_unprivileged_user(const char* address) {
    // Without root the process is already bound by file modes and can make the call itself.
    if (geteuid() != 0) return WriteDefaultDevice(address);
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return -1;
    // Giving up root cannot be undone, so a child does it and the parent keeps the rights it needs
    // for later chown calls and clean-up.
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id has changed, the process may no longer set its
        // group. Status 99 stands apart from the results 1 and 4.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
        // The result travels as the exit status; _exit also keeps the child from running the test
        // program's exit handlers.
        _exit(WriteDefaultDevice(address));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DefaultDevice, UnwritableFileIsLeftIntactAndAWritableOneInAClosedDirectoryIsRewritten) {
    const std::string before = "nID 1\ndefault 10.0.0.5\n";
    // Reachable for the unprivileged user, and as a VELMO_ROOT changeable by
    // its owner only.
    fs::permissions(root_, static_cast<fs::perms>(0755));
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
                // The user gets the file but not the directory, so mode 0600 lets it write the one
                // while 0511 only lets it pass through the other.
                ASSERT_EQ(chown(file_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
            fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_exec | fs::perms::others_exec);
        } else {
            fs::permissions(file_,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            // Here a new file could be created and renamed over the old one, yet 4 is expected:
            // the file's own mode decides.
            fs::permissions(dir_, fs::perms::all);
        }
        EXPECT_EQ(write_as_unprivileged_user("10.0.0.7"), c.result);
        EXPECT_EQ(read(), c.after);
        EXPECT_EQ(other_files(), 0u);
        // Write permission has to come back, since the next row writes the file again and TearDown
        // removes the tree.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// A user who may write the directory but does not own the file, in a plain
// and in a sticky directory: the file is rewritten and stays the owner's,
// not replaced by a file of the user.
TEST_F(DefaultDevice, AFileOfAnotherOwnerIsRewrittenAndKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another owner";
    fs::permissions(root_, static_cast<fs::perms>(0755));
    // In the plain directory the user could rename a file of its own over this one, which the
    // owner check below would show; the sticky bit forbids that rename.
    for (fs::perms directory : {fs::perms::all, fs::perms::all | fs::perms::sticky_bit}) {
        SCOPED_TRACE(static_cast<int>(directory));
        write("nID 1\ndefault 10.0.0.5\n");
        ASSERT_EQ(chown(file_.c_str(), 0, 0), 0);
        fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::group_write |
                                   fs::perms::others_read | fs::perms::others_write);
        fs::permissions(dir_, directory);
        EXPECT_EQ(write_as_unprivileged_user("10.0.0.7"), 1);
        EXPECT_EQ(read(), "nID 1\ndefault 10.0.0.7\n");
        struct stat st {};
        ASSERT_EQ(stat(file_.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(other_files(), 0u);
    }
}

// What a child process saw: WriteDefaultDevice's result and the file after.
struct Outcome {
    int result = -1;
    std::string after;
};

// On a full disk the in-place rewrite must not cut the file short. The
// configuration directory becomes an 8 KiB file system of its own (in a
// private mount namespace of a child, so nothing is left mounted) whose
// second page is taken; the longer default line would need a page more.
TEST_F(DefaultDevice, AFullDiskLeavesTheFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    fs::permissions(root_, static_cast<fs::perms>(0755));
    std::string before = "nID 1\n";
    // The first line has 6 bytes and the tail 18, so 4072 hashes fill the page to exactly 4096.
    // The new address is one character longer and makes 4097, which needs a second page.
    before += std::string(4096 - before.size() - 18, '#') + "\ndefault 10.0.0.5\n";
    ASSERT_EQ(before.size(), 4096u);
    velmo::test::LogCapture log;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const passwd* nobody = getpwnam("nobody");
        // Making the mounts private keeps the tmpfs from propagating back to the parent's
        // namespace. Status 98 marks a failed set-up.
        if (nobody == nullptr || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=8k,mode=0755") != 0)
            _exit(98);
        // The fresh mount hides the directory's former content, so the file is written here, as
        // root and before the filler takes the remaining space.
        write(before);
        chmod(file_.c_str(), 0666);
        {
            // Each flush hands 1 KiB to the file system; the loop ends when the disk is full and
            // the stream fails. The block closes the filler before the rewrite is tried.
            std::ofstream filler(dir_ + "/filler", std::ios::binary);
            for (int i = 0; i < 16 && filler; ++i) filler << std::string(1024, 'x') << std::flush;
        }
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
        // Braced initialisers are evaluated left to right, so read() sees the file after the call.
        Outcome o{WriteDefaultDevice("10.0.0.77"), read()};
        std::string message = std::to_string(o.result) + "\n" + o.after;
        ssize_t ignored = ::write(report[1], message.data(), message.size());
        (void)ignored;
        _exit(0);
    }
    // While the parent held a write end, its read loop would never see the end of the pipe.
    close(report[1]);
    std::string message;
    char chunk[4096];
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe.
    // With "4" and a newline in front, the message is 4098 bytes, more than one chunk.
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        message.append(chunk, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::size_t newline = message.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(message.substr(0, newline), "4");
    EXPECT_EQ(message.substr(newline + 1), before);
    bool logged = false;
    for (const auto& m : log.messages())
        logged |= m.find("No space left on device") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
