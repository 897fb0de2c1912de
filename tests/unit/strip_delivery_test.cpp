// A grey or colour page staged in the raw page file and read turned, a strip
// at a time, straight into the reader's buffers.
#include "backend/feeder/strip_delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend/feeder/page_rotation.h"
#include "page_file_fixture.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/page_turn_reference.h"

namespace velmo::test {
namespace {

class TurnedStripsTest : public PageFileDir {
  protected:
    // Reads the turned page to its end, the lengths of reads taken in turn
    // (and again from the first); the read after the end must give 0.
    Bytes read_all(const std::vector<std::size_t>& reads) {
        Bytes out;
        std::vector<uint8_t> buffer(*std::max_element(reads.begin(), reads.end()));
        for (std::size_t call = 0;; ++call) {
            std::size_t max = reads[call % reads.size()];
            std::size_t got = read_turned_strips(files().strips, buffer.data(), max);
            EXPECT_LE(got, max);
            if (got == 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
        }
        EXPECT_EQ(read_turned_strips(files().strips, buffer.data(), buffer.size()), 0u);
        return out;
    }

    // Stages bytes as the raw page and makes it ready, dropping the raw
    // page file's descriptor as the read path does.
    void start(const Bytes& raw, uint32_t width, uint32_t height, uint32_t bits, int angle) {
        write_raw(raw);
        ASSERT_EQ(start_turned_strips(files(), width, height, bits, angle), SANE_STATUS_GOOD);
        files().raw.reset();
    }
};

// Odd sizes, each turn, and reads that split rows and strips every way: a
// byte at a time, a little less and more than a turned row, several rows
// and a piece, more than a strip (which goes straight into the buffer) and
// the whole page at once. The two large pages take more than one strip.
TEST_F(TurnedStripsTest, EveryReadLengthGivesTheTurnedPage) {
    struct Size {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {3, 1}, {1, 5}, {13, 11}, {17, 33}, {129, 67}, {2999, 1501}, {1001, 1700}};
    unsigned seed = 7;
    for (uint32_t bits : {8u, 24u}) {
        for (const Size& s : sizes) {
            PixelPage page = random_page(s.width, s.height, bits, seed++);
            const bool large = page.bytes.size() > (std::size_t{4} << 20);
            for (int angle : {90, 180, 270}) {
                PixelPage expected = turned(page, angle / 90);
                const std::size_t row = RowSize(bits, expected.width);
                std::vector<std::vector<std::size_t>> patterns = {
                    {row - 1 + (row == 1), row + 1, 3 * row + 5, 4099},
                    {(std::size_t{4} << 20) + 13, 5, page.bytes.size()},
                    {page.bytes.size()},
                };
                if (!large) patterns.push_back({1});
                for (const auto& reads : patterns) {
                    start(page.bytes, s.width, s.height, bits, angle);
                    EXPECT_EQ(read_all(reads), expected.bytes)
                        << s.width << " x " << s.height << " at " << bits << " bits, " << angle
                        << ", first read " << reads[0];
                }
            }
        }
    }
}

// A raw page that holds fewer rows than the page has is served as the
// rotated page file served it: the missing rows white. The trace tells the
// turn as it did.
TEST_F(TurnedStripsTest, AShortRawPageIsServedAsTheRotatedFileWas) {
    for (uint32_t bits : {8u, 24u}) {
        PixelPage page = random_page(37, 29, bits, bits);
        Bytes raw(page.bytes.begin(), page.bytes.begin() + RowSize(bits, 37) * 20 + 5);
        for (int angle : {90, 180, 270}) {
            write_raw(raw);
            std::vector<std::string> file_trace;
            {
                LogCapture log;
                ASSERT_EQ(RotateTmpFile(files(), 37, 29, bits, angle), SANE_STATUS_GOOD);
                file_trace = log.messages();
            }
            Bytes from_file = rotated();
            LogCapture log;
            start(raw, 37, 29, bits, angle);
            EXPECT_EQ(log.messages(), file_trace) << bits << " bits, " << angle;
            EXPECT_EQ(read_all({1000}), from_file) << bits << " bits, " << angle;
        }
    }
}

// A page file that still has a name could be cut by whoever opens it: its
// page is read into memory, and cutting the file afterwards changes
// nothing (a mapping would raise SIGBUS on the next read).
TEST_F(TurnedStripsTest, APageFileThatKeptANameIsNotMapped) {
    PixelPage page = random_page(300, 200, 24, 3);
    write_raw(page.bytes);
    const std::string name = (page_dir() / "kept-name").string();
    const std::string link = "/proc/self/fd/" + std::to_string(files().raw.fd());
    if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        GTEST_SKIP() << "the page file cannot be given a name here";
    }
    ASSERT_EQ(start_turned_strips(files(), 300, 200, 24, 90), SANE_STATUS_GOOD);
    files().raw.reset();
    ASSERT_EQ(truncate(name.c_str(), 0), 0);
    EXPECT_EQ(read_all({4096}), turned(page, 1).bytes);
}

TEST_F(TurnedStripsTest, RefusesWhatItCannotServe) {
    struct Case {
        uint32_t width, height, bits;
        int angle;
    } cases[] = {{2, 2, 1, 90}, {2, 2, 8, 0}, {2, 2, 24, 45}, {2, 2, 8, 360}, {0, 2, 8, 90}};
    for (const Case& c : cases) {
        write_raw({1, 2, 3, 4});
        EXPECT_EQ(start_turned_strips(files(), c.width, c.height, c.bits, c.angle),
                  SANE_STATUS_INVAL)
            << c.bits << " bits, " << c.angle;
        EXPECT_FALSE(files().strips.active());
    }
    LogCapture log;
    files().raw.reset();
    EXPECT_EQ(start_turned_strips(files(), 2, 2, 8, 90), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(log.contains("open .SANERAWIMAGE failed!,strerr=Invalid argument\n"));
    // A raw page file that is not what was written to it is never served.
    write_raw({1, 2, 3, 4});
    ASSERT_EQ(ftruncate(files().raw.fd(), 2), 0);
    EXPECT_EQ(start_turned_strips(files(), 2, 2, 8, 90), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(log.contains("page file .SANERAWIMAGE holds 2 of the 4 bytes written to it\n"));
    EXPECT_FALSE(files().strips.active());
}

}  // namespace
}  // namespace velmo::test
