#include "backend/feeder/page_files.h"

#include <gtest/gtest.h>

#include <thread>

#include "page_file_fixture.h"
#include "tests/unit/log_capture.h"

namespace velmo::test {
namespace {

using PageFileLayer = PageFiles;

TEST_F(PageFileLayer, OneStreamAtATime) {
    FILE* raw = OpenTmpFile(g_file_raw_temp, "wb+");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(GetTmpFileHandle(), raw);
    // The rotated file is not opened while the raw one is.
    EXPECT_EQ(OpenTmpFile(g_file_rotate_temp, "rb"), raw);
    EXPECT_FALSE(std::filesystem::exists(rotated_path()));

    EXPECT_EQ(Write2TmpFile("page", 4), 1);
    EXPECT_EQ(CloseTmpFile(), 0);
    EXPECT_EQ(GetTmpFileHandle(), nullptr);
    EXPECT_EQ(CloseTmpFile(), 0);

    ASSERT_NE(OpenTmpFile(g_file_raw_temp, "rb"), nullptr);
    char text[8] = {};
    EXPECT_EQ(ReadFromTmpFile(text, 3), 3);
    EXPECT_EQ(ReadFromTmpFile(text + 3, 8), 1);
    EXPECT_EQ(ReadFromTmpFile(text, 8), 0);
    EXPECT_STREQ(text, "page");
}

TEST_F(PageFileLayer, RefusesBadArguments) {
    LogCapture log;
    EXPECT_EQ(OpenTmpFile(nullptr, "rb"), nullptr);
    EXPECT_EQ(OpenTmpFile(g_file_raw_temp, nullptr), nullptr);
    EXPECT_EQ(OpenTmpFile((dir() / "missing/file").c_str(), "wb+"), nullptr);
    EXPECT_EQ(log.messages(), std::vector<std::string>(3, "Open Temp file failed!\n"));

    char byte = 0;
    EXPECT_EQ(Write2TmpFile(&byte, 1), -1);  // nothing open
    EXPECT_EQ(ReadFromTmpFile(&byte, 1), -1);
    ASSERT_NE(OpenTmpFile(g_file_raw_temp, "wb+"), nullptr);
    EXPECT_EQ(Write2TmpFile(&byte, 0), -1);
    EXPECT_EQ(Write2TmpFile(nullptr, 1), -1);
    EXPECT_TRUE(log.contains("Write to temp file parameter wrong!size=0\n"));
    EXPECT_TRUE(log.contains("Write to temp file parameter wrong!size=1\n"));
    EXPECT_EQ(ReadFromTmpFile(nullptr, 1), -1);
    EXPECT_EQ(ReadFromTmpFile(&byte, 0), -1);
    EXPECT_EQ(log.messages().back(), "read buffer is null\n");
}

TEST_F(PageFileLayer, ReportsAFailedWrite) {
    ASSERT_NE(OpenTmpFile("/dev/full", "wb"), nullptr);
    LogCapture log;
    std::vector<char> block(1 << 16);
    EXPECT_EQ(Write2TmpFile(block.data(), static_cast<int>(block.size())), -1);
    EXPECT_TRUE(log.contains("Write to temp file wrong!,errstr=No space left on device\n"));
}

TEST_F(PageFileLayer, RemovesBothPageFiles) {
    write_raw({1});
    std::filesystem::create_symlink(dir() / "target", rotated_path());
    write(dir() / "target", {2});
    LogCapture log;
    ARDF_RemoveTmpFile();
    EXPECT_FALSE(std::filesystem::exists(raw_path()));
    EXPECT_FALSE(std::filesystem::is_symlink(rotated_path()));
    EXPECT_TRUE(std::filesystem::exists(dir() / "target"));  // a link goes, not what it names
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Run into ARDF_RemoveTmpFile\n",
                                  "RemoveTmpFile " + raw_path().string() + "\n",
                                  "RemoveTmpFile " + rotated_path().string() + "\n",
                                  "Exit from ARDF_RemoveTmpFile\n",
                              }));
    ARDF_RemoveTmpFile();
    EXPECT_EQ(log.messages().size(), 6u);
}

TEST_F(PageFileLayer, CancelClosesTheStreamOnlyOutsideARead) {
    ASSERT_NE(OpenTmpFile(g_file_raw_temp, "wb+"), nullptr);
    {
        PageFileUse use;
        close_page_file_from_cancel();
        // A cancel from a signal handler or another thread during the read.
        std::thread([] { close_page_file_from_cancel(); }).join();
        EXPECT_EQ(Write2TmpFile("x", 1), 1);
    }
    EXPECT_EQ(GetTmpFileHandle(), nullptr);
    EXPECT_EQ(read(raw_path()), Bytes{'x'});

    ASSERT_NE(OpenTmpFile(g_file_raw_temp, "wb+"), nullptr);
    close_page_file_from_cancel();
    EXPECT_EQ(GetTmpFileHandle(), nullptr);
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
