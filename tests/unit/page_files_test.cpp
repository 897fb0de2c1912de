#include "backend/feeder/page_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "page_file_fixture.h"
#include "tests/unit/log_capture.h"

namespace velmo::test {
namespace {

using PageFileLayer = PageFileDir;

TEST_F(PageFileLayer, OneStreamAtATime) {
    FILE* raw = OpenTmpFile(files(), files().raw_path, "wb+");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(GetTmpFileHandle(files()), raw);
    // The rotated file is not opened while the raw one is.
    EXPECT_EQ(OpenTmpFile(files(), files().rotated_path, "rb"), raw);
    EXPECT_FALSE(std::filesystem::exists(rotated_path()));

    EXPECT_EQ(Write2TmpFile(files(), "page", 4), 1);
    EXPECT_EQ(CloseTmpFile(files()), 0);
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
    EXPECT_EQ(CloseTmpFile(files()), 0);

    ASSERT_NE(OpenTmpFile(files(), files().raw_path, "rb"), nullptr);
    char text[8] = {};
    EXPECT_EQ(ReadFromTmpFile(files(), text, 3), 3);
    EXPECT_EQ(ReadFromTmpFile(files(), text + 3, 8), 1);
    EXPECT_EQ(ReadFromTmpFile(files(), text, 8), 0);
    EXPECT_STREQ(text, "page");
}

TEST_F(PageFileLayer, RefusesBadArguments) {
    LogCapture log;
    EXPECT_EQ(OpenTmpFile(files(), "", "rb"), nullptr);
    EXPECT_EQ(OpenTmpFile(files(), files().raw_path, nullptr), nullptr);
    EXPECT_EQ(OpenTmpFile(files(), (dir() / "missing/file").c_str(), "wb+"), nullptr);
    EXPECT_EQ(log.messages(), std::vector<std::string>(3, "Open Temp file failed!\n"));

    char byte = 0;
    EXPECT_EQ(Write2TmpFile(files(), &byte, 1), -1);  // nothing open
    EXPECT_EQ(ReadFromTmpFile(files(), &byte, 1), -1);
    ASSERT_NE(OpenTmpFile(files(), files().raw_path, "wb+"), nullptr);
    EXPECT_EQ(Write2TmpFile(files(), &byte, 0), -1);
    EXPECT_EQ(Write2TmpFile(files(), nullptr, 1), -1);
    EXPECT_TRUE(log.contains("Write to temp file parameter wrong!size=0\n"));
    EXPECT_TRUE(log.contains("Write to temp file parameter wrong!size=1\n"));
    EXPECT_EQ(ReadFromTmpFile(files(), nullptr, 1), -1);
    EXPECT_EQ(ReadFromTmpFile(files(), &byte, 0), -1);
    EXPECT_EQ(log.messages().back(), "read buffer is null\n");
}

// A write, a flush or a close that does not reach the disk is reported, and
// the page being collected is marked damaged.
TEST_F(PageFileLayer, ReportsAFailedWriteFlushOrClose) {
    ASSERT_NE(OpenTmpFile(files(), files().raw_path, "wb+"), nullptr);
    std::vector<char> block(1 << 16);
    {
        FileSizeLimit full(4096);
        LogCapture log;
        EXPECT_EQ(Write2TmpFile(files(), block.data(), static_cast<int>(block.size())), -1);
        EXPECT_TRUE(log.contains("Write to temp file wrong!,errstr=File too large\n"));
    }
    EXPECT_TRUE(files().write_failed);
    CloseTmpFile(files());

    // A small write stays in the stream's buffer: only the close finds out.
    ASSERT_NE(OpenTmpFile(files(), files().raw_path, "wb+"), nullptr);
    EXPECT_FALSE(files().write_failed);
    FileSizeLimit full(0);
    EXPECT_EQ(Write2TmpFile(files(), "row", 3), 1);
    EXPECT_NE(CloseTmpFile(files()), 0);
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
}

// Whatever another user (or a confused script) put at a page file's path is
// never written through, and a page file is the user's alone.
TEST_F(PageFileLayer, CreatesPrivateFilesAndFollowsNoLink) {
    write(dir() / "target", {7});
    std::filesystem::create_symlink(dir() / "target", raw_path());
    std::filesystem::create_symlink(dir() / "target", rotated_path());
    mode_t old_mask = umask(0);
    FILE* raw = OpenTmpFile(files(), files().raw_path, "wb+");
    umask(old_mask);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(Write2TmpFile(files(), "page", 4), 1);
    EXPECT_NE(fcntl(fileno(raw), F_GETFD) & FD_CLOEXEC, 0);  // no child inherits it
    EXPECT_EQ(CloseTmpFile(files()), 0);

    struct stat info {};
    ASSERT_EQ(lstat(raw_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(read(dir() / "target"), Bytes{7});
    // Reading does not follow the link either.
    LogCapture log;
    EXPECT_EQ(OpenTmpFile(files(), files().rotated_path, "rb"), nullptr);
    // A path that is not one of the scan's own is never replaced.
    EXPECT_EQ(OpenTmpFile(files(), (dir() / "target").string(), "wb+"), nullptr);
    EXPECT_EQ(read(dir() / "target"), Bytes{7});
}

TEST_F(PageFileLayer, RemovesBothPageFiles) {
    write_raw({1});
    std::filesystem::create_symlink(dir() / "target", rotated_path());
    write(dir() / "target", {2});
    LogCapture log;
    ARDF_RemoveTmpFile(files());
    EXPECT_FALSE(std::filesystem::exists(raw_path()));
    EXPECT_FALSE(std::filesystem::is_symlink(rotated_path()));
    EXPECT_TRUE(std::filesystem::exists(dir() / "target"));  // a link goes, not what it names
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Run into ARDF_RemoveTmpFile\n",
                                  "RemoveTmpFile " + raw_path().string() + "\n",
                                  "RemoveTmpFile " + rotated_path().string() + "\n",
                                  "Exit from ARDF_RemoveTmpFile\n",
                              }));
    ARDF_RemoveTmpFile(files());
    EXPECT_EQ(log.messages().size(), 6u);
}

// Two scans at once, in one process or in two, never share a page file.
TEST_F(PageFileLayer, EachScanHasFilesOfItsOwn) {
    PageFiles other;
    name_page_files(other, dir().string() + "/");
    EXPECT_NE(other.raw_path, files().raw_path);
    EXPECT_NE(other.rotated_path, files().rotated_path);
    EXPECT_NE(other.raw_path, other.rotated_path);
    std::string pid = "." + std::to_string(getpid()) + ".";
    for (const std::string& path : {other.raw_path, files().raw_path, files().rotated_path}) {
        EXPECT_NE(path.find(pid), std::string::npos) << path;
    }
    ASSERT_NE(OpenTmpFile(other, other.raw_path, "wb+"), nullptr);
    ASSERT_NE(OpenTmpFile(files(), files().raw_path, "wb+"), nullptr);
    EXPECT_EQ(Write2TmpFile(other, "one", 3), 1);
    EXPECT_EQ(Write2TmpFile(files(), "two", 3), 1);
    EXPECT_EQ(CloseTmpFile(other), 0);
    EXPECT_EQ(CloseTmpFile(files()), 0);
    EXPECT_EQ(read(other.raw_path), (Bytes{'o', 'n', 'e'}));
    ARDF_RemoveTmpFile(files());
    EXPECT_TRUE(std::filesystem::exists(other.raw_path));  // a running scan keeps its page
}

// Before a scan, the page files that this user's ended processes left
// behind go; those of running processes or of other users, and names that
// are not of this system, stay.
TEST_F(PageFileLayer, RemovesWhatEndedProcessesLeftBehind) {
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    auto name = [](const char* stem, long pid, int number) {
        return std::string(stem) + "." + std::to_string(pid) + "." + std::to_string(number) +
               ".dat";
    };
    enum Kind { kMine, kOtherUsers, kLink };
    struct Case {
        std::string name;
        Kind kind;
        bool removed;
    } cases[] = {
        {name(kRawPageName, ended, 0), kMine, true},
        {name(kRotatedPageName, ended, 12), kMine, true},
        {name(kRawPageName, ended, 1), kLink, true},  // the link goes, not its target
        {name(kRawPageName, 1, 0), kMine, false},     // init runs
        {name(kRawPageName, ended, 2), kOtherUsers, geteuid() != 0},
        {".SANERAWIMAGE.dat", kMine, false},
        {".SANERAWIMAGE." + std::to_string(ended) + ".dat", kMine, false},
        {".SANERAWIMAGE.+" + std::to_string(ended) + ".1.dat", kMine, false},
        {name(kRawPageName, ended, 3) + "~", kMine, false},
        {name("SANERAWIMAGE", ended, 4), kMine, false},
    };
    write(dir() / "target", {9});
    for (const Case& c : cases) {
        std::filesystem::path path = dir() / c.name;
        if (c.kind == kLink) {
            std::filesystem::create_symlink(dir() / "target", path);
        } else {
            write(path, {1});
        }
        if (c.kind == kOtherUsers && geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }
    ARDF_RemoveTmpFile(files());
    for (const Case& c : cases) {
        EXPECT_EQ(
            std::filesystem::is_symlink(dir() / c.name) || std::filesystem::exists(dir() / c.name),
            !c.removed)
            << c.name;
    }
    EXPECT_EQ(read(dir() / "target"), Bytes{9});
}

TEST_F(PageFileLayer, CancelClosesTheStreamOnlyOutsideARead) {
    ASSERT_NE(OpenTmpFile(files(), files().raw_path, "wb+"), nullptr);
    {
        PageFileUse use(files());
        close_page_file_from_cancel(files());
        // A cancel from a signal handler or another thread during the read.
        std::thread([this] { close_page_file_from_cancel(files()); }).join();
        EXPECT_EQ(Write2TmpFile(files(), "x", 1), 1);
    }
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
    // The scan is over: its page goes with the close.
    EXPECT_FALSE(std::filesystem::exists(raw_path()));

    ASSERT_NE(OpenTmpFile(files(), files().raw_path, "wb+"), nullptr);
    close_page_file_from_cancel(files());
    EXPECT_EQ(GetTmpFileHandle(files()), nullptr);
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
