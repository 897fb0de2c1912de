#include "backend/feeder/page_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "page_file_fixture.h"
#include "tests/unit/log_capture.h"

namespace velmo::test {
namespace {

using PageFileLayer = PageFileDir;

// The bytes of a read that must succeed: an end of file reads 0, a failure
// must not pass for one.
int bytes_read(Result<int> read) {
    EXPECT_EQ(read.status(), SANE_STATUS_GOOD);
    return read.value();
}

TEST_F(PageFileLayer, OneStreamAtATime) {
    FILE* raw = OpenTmpFile(files(), files().raw, "wb+");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(GetTmpFileHandle(files()), raw);
    // The rotated file is not opened while the raw one is.
    EXPECT_EQ(OpenTmpFile(files(), files().rotated, "rb"), raw);
    EXPECT_FALSE(files().rotated.valid());

    EXPECT_EQ(Write2TmpFile(files(), "page", 4), SANE_STATUS_GOOD);
    EXPECT_EQ(CloseTmpFile(files()), SANE_STATUS_GOOD);
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
    EXPECT_EQ(CloseTmpFile(files()), SANE_STATUS_GOOD);
    EXPECT_EQ(files().raw.size(), 4u);

    // Read back from its start, twice.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_NE(OpenTmpFile(files(), files().raw, "rb"), nullptr);
        char text[8] = {};
        EXPECT_EQ(bytes_read(ReadFromTmpFile(files(), text, 3)), 3);
        EXPECT_EQ(bytes_read(ReadFromTmpFile(files(), text + 3, 8)), 1);
        EXPECT_EQ(bytes_read(ReadFromTmpFile(files(), text, 8)), 0);
        EXPECT_STREQ(text, "page");
        EXPECT_EQ(CloseTmpFile(files()), SANE_STATUS_GOOD);
        EXPECT_EQ(files().raw.size(), 4u);  // reading leaves the size
    }
}

TEST_F(PageFileLayer, RefusesBadArguments) {
    LogCapture log;
    EXPECT_EQ(OpenTmpFile(files(), files().rotated, "rb"), nullptr);  // never created
    EXPECT_EQ(OpenTmpFile(files(), files().raw, nullptr), nullptr);
    set_page_file_directory(UniqueFd(), "");
    EXPECT_EQ(OpenTmpFile(files(), files().raw, "wb+"), nullptr);  // no page directory
    EXPECT_TRUE(log.contains("no page directory: the page file .SANERAWIMAGE cannot be created\n"));
    std::vector<std::string> messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Open Temp file failed!\n"), 3);

    char byte = 0;
    EXPECT_EQ(Write2TmpFile(files(), &byte, 1), SANE_STATUS_INVAL);  // nothing open
    EXPECT_NE(ReadFromTmpFile(files(), &byte, 1).status(), SANE_STATUS_GOOD);
    set_page_file_directory(open_page_directory({dir().string(), false}), page_dir().string());
    ASSERT_NE(OpenTmpFile(files(), files().raw, "wb+"), nullptr);
    EXPECT_EQ(Write2TmpFile(files(), &byte, 0), SANE_STATUS_INVAL);
    EXPECT_EQ(Write2TmpFile(files(), nullptr, 1), SANE_STATUS_INVAL);
    EXPECT_TRUE(log.contains("Write to temp file parameter wrong!size=0\n"));
    EXPECT_TRUE(log.contains("Write to temp file parameter wrong!size=1\n"));
    EXPECT_NE(ReadFromTmpFile(files(), nullptr, 1).status(), SANE_STATUS_GOOD);
    EXPECT_NE(ReadFromTmpFile(files(), &byte, 0).status(), SANE_STATUS_GOOD);
    EXPECT_EQ(log.messages().back(), "read buffer is null\n");
}

// A write, a flush or a close that does not reach the disk is reported, and
// the page being collected is marked damaged.
TEST_F(PageFileLayer, ReportsAFailedWriteFlushOrClose) {
    ASSERT_NE(OpenTmpFile(files(), files().raw, "wb+"), nullptr);
    std::vector<char> block(1 << 16);
    {
        FileSizeLimit full(4096);
        LogCapture log;
        EXPECT_EQ(Write2TmpFile(files(), block.data(), static_cast<int>(block.size())),
                  SANE_STATUS_IO_ERROR);
        EXPECT_TRUE(log.contains("Write to temp file wrong!,errstr=File too large\n"));
    }
    EXPECT_TRUE(files().write_failed);
    // The close reports the damage again, for a caller that only checks it.
    EXPECT_EQ(CloseTmpFile(files()), SANE_STATUS_IO_ERROR);

    // A small write stays in the stream's buffer: only the close finds out,
    // and reading back then finds the file short of what was written.
    ASSERT_NE(OpenTmpFile(files(), files().raw, "wb+"), nullptr);
    EXPECT_FALSE(files().write_failed);
    {
        FileSizeLimit full(0);
        EXPECT_EQ(Write2TmpFile(files(), "row", 3), SANE_STATUS_GOOD);
        EXPECT_EQ(CloseTmpFile(files()), SANE_STATUS_IO_ERROR);
    }
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
    LogCapture log;
    EXPECT_EQ(OpenTmpFile(files(), files().raw, "rb"), nullptr);
    EXPECT_TRUE(log.contains("page file .SANERAWIMAGE holds 0 of the 3 bytes written to it\n"));
}

// A page file has no name another could swap, cut or open, whether the file
// system has unnamed files or the file loses its name right after its
// creation; it is the user's alone and no child inherits it.
TEST_F(PageFileLayer, PageFilesHaveNoName) {
    for (bool unnamed : {true, false}) {
        PageFile file(kRawPageName);
        mode_t old_mask = umask(0);
        ASSERT_EQ(create_page_file(file, page_file_directory(), unnamed), SANE_STATUS_GOOD)
            << unnamed;
        umask(old_mask);
        struct stat info {};
        ASSERT_EQ(fstat(file.fd(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << unnamed;
        EXPECT_EQ(info.st_nlink, 0u) << unnamed;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << unnamed;
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_NE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0) << unnamed;
        EXPECT_TRUE(std::filesystem::is_empty(page_dir())) << unnamed;
    }
}

// Dropping the scan's files logs the start and the end of the sweep, and
// names each named file the sweep deletes.
TEST_F(PageFileLayer, RemovesBothPageFiles) {
    write_raw({1});
    ASSERT_EQ(create_page_file(files().rotated), SANE_STATUS_GOOD);
    std::filesystem::path left = page_dir() / (std::string(kRotatedPageName) + ".0123456789ab");
    write(left, {2});
    LogCapture log;
    ARDF_RemoveTmpFile(files());
    EXPECT_FALSE(files().raw.valid());
    EXPECT_FALSE(files().rotated.valid());
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Run into ARDF_RemoveTmpFile\n",
                  "RemoveTmpFile " + page_dir().string() + "/" + left.filename().string() + "\n",
                  "Exit from ARDF_RemoveTmpFile\n",
              }));
    ARDF_RemoveTmpFile(files());
    EXPECT_EQ(log.messages().size(), 5u);
}

// Two scans at once, in one process or in two, never share a page file.
TEST_F(PageFileLayer, EachScanHasFilesOfItsOwn) {
    PageFiles other;
    ASSERT_NE(OpenTmpFile(other, other.raw, "wb+"), nullptr);
    ASSERT_NE(OpenTmpFile(files(), files().raw, "wb+"), nullptr);
    EXPECT_EQ(Write2TmpFile(other, "one", 3), SANE_STATUS_GOOD);
    EXPECT_EQ(Write2TmpFile(files(), "two", 3), SANE_STATUS_GOOD);
    EXPECT_EQ(CloseTmpFile(other), SANE_STATUS_GOOD);
    EXPECT_EQ(CloseTmpFile(files()), SANE_STATUS_GOOD);
    EXPECT_EQ(read(other.raw), (Bytes{'o', 'n', 'e'}));
    ARDF_RemoveTmpFile(files());
    EXPECT_EQ(read(other.raw), (Bytes{'o', 'n', 'e'}));  // a running scan keeps its page
}

// A child that holds a lock on path until told to stop, in a PID namespace
// of its own when asked (as in a container or a sandboxed front end).
class LockHolder {
  public:
    LockHolder(const std::filesystem::path& path, bool own_pid_namespace) {
        int ready[2], stop[2];
        if (pipe(ready) != 0 || pipe(stop) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            if (own_pid_namespace && (unshare(CLONE_NEWPID) != 0 || fork_into_namespace()))
                _exit(1);
            int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(ready[1], &byte, 1) != 1 || ::read(stop[0], &byte, 1) < 0) _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        char byte = 'n';
        held_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
        stop_ = stop[1];
    }
    ~LockHolder() {
        close(stop_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

  private:
    // The first child in the new namespace goes on; its parent waits and
    // passes its status on. True in the parent that returns.
    static bool fork_into_namespace() {
        pid_t inner = fork();
        if (inner == 0) return getpid() != 1;
        int status = 1;
        waitpid(inner, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    pid_t pid_ = -1;
    int stop_ = -1;
    bool held_ = false;
};

// Before a scan, the named page files that no scan holds any more go; one
// whose writer still holds its lock stays, whichever PID namespace the
// writer runs in, as do other users' files, links, FIFOs and names that
// are not of this system.
TEST_F(PageFileLayer, RemovesOnlyWhatNoRunningScanHolds) {
    auto named = [](const char* label, const char* suffix) {
        return std::string(label) + "." + suffix;
    };
    enum Kind { kLeft, kHeld, kHeldInOtherPidNamespace, kOtherUsers, kLink, kFifo };
    struct Case {
        std::string name;
        Kind kind;
        bool removed;
    } cases[] = {
        {named(kRawPageName, "5d1f0a3c9e21"), kLeft, true},
        {named(kRotatedPageName, "77"), kLeft, true},
        {named(kRawPageName, "held"), kHeld, false},
        {named(kRotatedPageName, "contained"), kHeldInOtherPidNamespace, false},
        {named(kRawPageName, "others"), kOtherUsers, geteuid() != 0},
        {named(kRawPageName, "link"), kLink, false},
        {named(kRawPageName, "fifo"), kFifo, false},
        {".SANERAWIMAGE", kLeft, false},
        {"SANERAWIMAGE.1", kLeft, false},
        {".SANERAWIMAGEX.1", kLeft, false},
    };
    write(dir() / "target", {9});
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (const Case& c : cases) {
        std::filesystem::path path = page_dir() / c.name;
        if (c.kind == kHeldInOtherPidNamespace && geteuid() != 0) continue;  // needs root
        switch (c.kind) {
            case kLink:
                std::filesystem::create_symlink(dir() / "target", path);
                break;
            case kFifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case kHeld:
            case kHeldInOtherPidNamespace:
                holders.push_back(std::make_unique<LockHolder>(path, c.kind != kHeld));
                ASSERT_TRUE(holders.back()->held()) << c.name;
                break;
            default:
                write(path, {1});
        }
        if (c.kind == kOtherUsers && geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }
    ARDF_RemoveTmpFile(files());
    for (const Case& c : cases) {
        if (c.kind == kHeldInOtherPidNamespace && geteuid() != 0) continue;
        std::filesystem::path path = page_dir() / c.name;
        EXPECT_EQ(std::filesystem::is_symlink(path) || std::filesystem::exists(path), !c.removed)
            << c.name;
    }
    EXPECT_EQ(read(dir() / "target"), Bytes{9});
    // Once its writer ended, a file held before goes too. The later holders
    // share the earlier ones' pipes: they go first.
    while (!holders.empty()) holders.pop_back();
    ARDF_RemoveTmpFile(files());
    EXPECT_FALSE(std::filesystem::exists(page_dir() / named(kRawPageName, "held")));
}

TEST_F(PageFileLayer, CancelClosesTheStreamOnlyOutsideARead) {
    ASSERT_NE(OpenTmpFile(files(), files().raw, "wb+"), nullptr);
    {
        PageFileUse use(files());
        close_page_file_from_cancel(files());
        // A cancel from a signal handler or another thread during the read.
        std::thread([this] { close_page_file_from_cancel(files()); }).join();
        EXPECT_EQ(Write2TmpFile(files(), "x", 1), SANE_STATUS_GOOD);
    }
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
    // The scan is over: its page goes with the close.
    EXPECT_FALSE(files().raw.valid());

    ASSERT_NE(OpenTmpFile(files(), files().raw, "wb+"), nullptr);
    close_page_file_from_cancel(files());
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
    EXPECT_FALSE(files().raw.valid());
}

TEST_F(PageFileLayer, SaveFileReplacesOrAppends) {
    std::string path = (dir() / "saved").string();
    EXPECT_EQ(SaveFile(path.c_str(), "abc", 3, 0), 1);
    EXPECT_EQ(SaveFile(path.c_str(), "de", 2, 1), 1);
    EXPECT_EQ(read(path), (Bytes{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(SaveFile(path.c_str(), "f", 1, 0), 1);
    EXPECT_EQ(read(path), Bytes{'f'});
    EXPECT_EQ(SaveFile((dir() / "missing/saved").c_str(), "f", 1, 0), -1);
    EXPECT_EQ(SaveFile(nullptr, "f", 1, 0), -1);
    EXPECT_EQ(SaveFile(path.c_str(), nullptr, 1, 0), -1);
}

TEST(RowSize, RoundsBitsUpToBytes) {
    struct Case {
        uint32_t bits, width, bytes;
    } cases[] = {{1, 1, 1}, {1, 8, 1}, {1, 10, 2}, {8, 10, 10}, {24, 10, 30}, {24, 5100, 15300}};
    for (const Case& c : cases) EXPECT_EQ(RowSize(c.bits, c.width), c.bytes) << c.bits << c.width;
}

}  // namespace
}  // namespace velmo::test
