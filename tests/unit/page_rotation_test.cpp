#include "backend/feeder/page_rotation.h"

#include <gtest/gtest.h>

#include "backend/feeder/rotation_kernels.h"
#include "page_file_fixture.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/page_turn_reference.h"

namespace velmo::test {
namespace {

using Page = PixelPage;
using Rotation = PageFileDir;

TEST_F(Rotation, SmallGreyPageByEachAngle) {
    struct Case {
        int angle;
        Bytes expected;
    } cases[] = {{90, {'A', 'B'}}, {270, {'B', 'A'}}, {180, {'B', 'A'}}, {450, {'A', 'B'}}};
    for (const Case& c : cases) {
        write_raw({'A', 'B'});
        ASSERT_EQ(RotateTmpFile(files(), 2, 1, 8, c.angle), SANE_STATUS_GOOD) << c.angle;
        EXPECT_EQ(rotated(), c.expected) << c.angle;
    }
}

TEST_F(Rotation, BlackWhiteRowsClearTheBitsBeyondTheLastPixel) {
    Page page(10, 3, 1);
    std::fill(page.bytes.begin(), page.bytes.end(), 0xFF);
    write_raw(page.bytes);
    ASSERT_EQ(RotateTmpFile(files(), 10, 3, 1, 90), SANE_STATUS_GOOD);
    // Three pixels wide, ten high: every pixel black, the five low bits 0.
    EXPECT_EQ(rotated(), Bytes(10, 0xE0));
}

TEST_F(Rotation, ColourPixelsMoveWhole) {
    write_raw({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(RotateTmpFile(files(), 2, 1, 24, 180), SANE_STATUS_GOOD);
    EXPECT_EQ(rotated(), (Bytes{4, 5, 6, 1, 2, 3}));
    ASSERT_EQ(RotateTmpFile(files(), 2, 1, 24, 270), SANE_STATUS_GOOD);
    EXPECT_EQ(rotated(), (Bytes{4, 5, 6, 1, 2, 3}));
}

// Sizes around the blocks and strips the turn works in: odd widths and
// heights at 1 bit, pages narrower than a block, and edges that leave
// partial blocks, tiles and strips.
TEST_F(Rotation, MatchesTurningPixelByPixel) {
    struct Size {
        uint32_t width, height;
    } sizes[] = {{1, 1},    {13, 11}, {9, 1},   {1, 17},  {17, 5},  {70, 9},   {31, 130},
                 {129, 67}, {32, 32}, {64, 96}, {96, 33}, {33, 96}, {161, 95}, {200, 257}};
    unsigned seed = 1;
    for (uint32_t bits : {1u, 8u, 24u}) {
        for (const Size& s : sizes) {
            Page page = random_page(s.width, s.height, bits, seed++);
            write_raw(page.bytes);
            for (int angle : {90, 180, 270}) {
                ASSERT_EQ(RotateTmpFile(files(), s.width, s.height, bits, angle), SANE_STATUS_GOOD);
                EXPECT_EQ(rotated(), turned(page, angle / 90).bytes)
                    << s.width << " x " << s.height << " at " << bits << " bits, " << angle;
            }
        }
    }
}

TEST_F(Rotation, RefusedAnglesOpenNoFile) {
    for (int angle : {0, -90, 45, 360, 720}) {
        LogCapture log;
        EXPECT_EQ(RotateTmpFile(files(), 2, 1, 8, angle), SANE_STATUS_INVAL) << angle;
        EXPECT_TRUE(log.messages().empty()) << angle;
        EXPECT_FALSE(files().rotated.valid()) << angle;
    }
}

TEST_F(Rotation, FailsWithoutARow) {
    LogCapture log;
    EXPECT_EQ(RotateTmpFile(files(), 2, 1, 8, 90), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(log.contains("open .SANERAWIMAGE failed!,strerr=Invalid argument\n"));
    EXPECT_FALSE(files().rotated.valid());

    write_raw({'A'});  // less than one row of 2 bytes
    EXPECT_EQ(RotateTmpFile(files(), 2, 1, 8, 90), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(log.contains("Exit from RotateImage! [-1]\n"));
}

TEST_F(Rotation, FailsWhenTheTurnedPageCannotBeWritten) {
    write_raw({'A', 'B'});
    set_page_file_directory(UniqueFd(), "");  // nowhere to put it
    EXPECT_EQ(RotateTmpFile(files(), 2, 1, 8, 90), SANE_STATUS_IO_ERROR);
    EXPECT_FALSE(files().rotated.valid());
    // Nor when the turned rows do not all reach the disk.
    set_page_file_directory(open_page_directory({dir().string(), false}), "");
    FileSizeLimit full(1);
    EXPECT_EQ(RotateTmpFile(files(), 2, 1, 8, 90), SANE_STATUS_IO_ERROR);
    EXPECT_EQ(files().rotated.size(), 0u);
}

TEST_F(Rotation, RowsAShortRawPageLacksAreWhite) {
    struct Case {
        uint32_t bits;
        Bytes raw;  // one of two rows of two pixels, and a part of the second
        Bytes expected;
    } cases[] = {
        {8, {'A', 'B', 'C'}, {0xFF, 0xFF, 'B', 'A'}},
        {24, {1, 2, 3, 4, 5, 6, 7}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 5, 6, 1, 2, 3}},
        {1, {0xC0}, {0x00, 0xC0}},
    };
    for (const Case& c : cases) {
        write_raw(c.raw);
        ASSERT_EQ(RotateTmpFile(files(), 2, 2, c.bits, 180), SANE_STATUS_GOOD) << c.bits;
        EXPECT_EQ(rotated(), c.expected) << c.bits;
    }
}

// White rows stand in for what the pipeline did not deliver; a raw file
// that holds other than what was written to it is never turned, and a
// turned one that changed is never served.
TEST_F(Rotation, AFileThatIsNotWhatWasWrittenIsRefused) {
    write_raw({'A', 'B', 'C', 'D'});
    ASSERT_EQ(RotateTmpFile(files(), 2, 2, 8, 180), SANE_STATUS_GOOD);
    EXPECT_EQ(files().rotated.size(), 4u);

    ASSERT_EQ(ftruncate(files().raw.fd(), 2), 0);
    LogCapture log;
    EXPECT_EQ(RotateTmpFile(files(), 2, 2, 8, 180), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(log.contains("page file .SANERAWIMAGE holds 2 of the 4 bytes written to it\n"));

    write_raw({'A', 'B', 'C', 'D'});
    ASSERT_EQ(RotateTmpFile(files(), 2, 2, 8, 180), SANE_STATUS_GOOD);
    ASSERT_EQ(ftruncate(files().rotated.fd(), 6), 0);
    EXPECT_EQ(OpenTmpFile(files(), files().rotated, "rb"), nullptr);
    EXPECT_TRUE(log.contains("page file .SANEROTATEIMAGE holds 6 of the 4 bytes written to it\n"));
}

// The page file of a whole page is turned in strips; any split of the turned
// rows gives the same page, whatever the strip's height against the blocks.
TEST(RotationStrips, AnySplitGivesTheWholePage) {
    unsigned seed = 100;
    for (uint32_t bits : {1u, 8u, 24u}) {
        Page page = random_page(bits == 1 ? 101 : 45, bits == 1 ? 70 : 37, bits, seed++);
        Bytes padded = page.bytes;
        padded.resize(padded.size() + kPageReadSlack);
        PageImage image{padded.data(), page.width, page.height, bits, RowSize(bits, page.width)};
        for (int angle : {90, 180, 270}) {
            Page expected = turned(page, angle / 90);
            uint32_t row_bytes = RowSize(bits, expected.width);
            for (uint32_t strip : {1u, 5u, 16u, 24u, 33u, 64u}) {
                Bytes out(expected.bytes.size());
                for (uint32_t first = 0; first < expected.height; first += strip) {
                    uint32_t count = std::min(strip, expected.height - first);
                    turn_rows(image, angle, first, count, out.data() + first * row_bytes);
                }
                EXPECT_EQ(out, expected.bytes)
                    << bits << " bits, " << angle << ", strips of " << strip;
            }
        }
    }
}

}  // namespace
}  // namespace velmo::test
