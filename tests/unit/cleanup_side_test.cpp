// clean_side on sides it can do nothing with: odd sizes and malformed
// buffers come back as they were, and are delivered.
#include <gtest/gtest.h>

#include <cmath>

#include "backend/cleanup/page_cleanup.h"

namespace {

using namespace velmo::cleanup;

CleanupSettings everything() {
    CleanupSettings s;
    s.deskew = s.crop = s.rotate = true;
    s.despeck = 9;
    s.skip_percent = 50.0;
    return s;
}

// A side of the given shape, filled with a pattern that has ink and paper.
SideImage patterned(uint32_t width, uint32_t height, uint32_t channels, uint32_t dpi) {
    SideImage side;
    side.width = width;
    side.height = height;
    side.channels = channels;
    side.dpi = dpi;
    side.bytes.resize(size_t{width} * height * channels);
    for (size_t i = 0; i < side.bytes.size(); ++i) side.bytes[i] = (i / 7) % 3 ? 250 : 10;
    return side;
}

TEST(CleanSide, SidesTooSmallOrMalformedAreDeliveredUnchanged) {
    struct Case {
        const char* what;
        SideImage side;
    };
    SideImage short_buffer = patterned(100, 100, 1, 300);
    short_buffer.bytes.resize(short_buffer.bytes.size() - 1);
    SideImage two_channels = patterned(100, 100, 1, 300);
    two_channels.channels = 2;
    const Case cases[] = {
        {"one pixel", patterned(1, 1, 1, 300)},
        {"one line", patterned(2550, 1, 3, 300)},
        {"one pixel wide", patterned(1, 3300, 1, 300)},
        {"a few lines, very wide", patterned(20000, 3, 1, 600)},
        {"empty", patterned(0, 0, 1, 300)},
        {"buffer shorter than its lines", short_buffer},
        {"two channels", two_channels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SideImage side = c.side;
        EXPECT_EQ(clean_side(side, everything(), true), SideVerdict::deliver);
        EXPECT_EQ(side.width, c.side.width);
        EXPECT_EQ(side.height, c.side.height);
        EXPECT_TRUE(side.bytes == c.side.bytes);
    }
}

TEST(CleanSide, NothingAskedLeavesEvenABlankSideAlone) {
    SideImage blank = patterned(800, 1000, 1, 300);
    std::fill(blank.bytes.begin(), blank.bytes.end(), 245);
    SideImage side = blank;
    EXPECT_EQ(clean_side(side, CleanupSettings{}, true), SideVerdict::deliver);
    EXPECT_TRUE(side.bytes == blank.bytes);
    // Even when the skip is asked, a blank side is judged but not changed.
    CleanupSettings skip;
    skip.skip_percent = 1.0;
    EXPECT_EQ(clean_side(side, skip, true), SideVerdict::skip);
    EXPECT_TRUE(side.bytes == blank.bytes);
}

}  // namespace

// A whole Letter page at 300 dpi (turned in bands on several threads) of
// word-like dashes in lines skewed by 3 degrees: straightened by the angle,
// and the turned page, all its bands together, reads straight.
TEST(CleanSide, WholeLetterPageIsStraightenedInOnePiece) {
    SideImage side = patterned(2550, 3300, 1, 300);
    const double slope = std::tan(3.0 * M_PI / 180.0);
    for (uint32_t y = 0; y < side.height; ++y) {
        for (uint32_t x = 0; x < side.width; ++x) {
            // Lines 50 pixels apart, ink 12 high, words of 60 with 20 between.
            const double along = y - slope * x;
            const bool ink = x > 200 && x < 2350 && y > 200 && y < 3100 &&
                             std::fmod(along + 1000.0, 50.0) < 12.0 && (x / 20) % 4 != 3;
            side.bytes[size_t{y} * side.width + x] = ink ? 20 : 240;
        }
    }
    const CleanupOutcome first = clean_side_measured(side, CleanupSettings{.deskew = true}, true);
    EXPECT_NEAR(first.rotated_degrees, -3.0, 0.1);
    EXPECT_EQ(side.width, 2550u);
    EXPECT_EQ(side.height, 3300u);
    const CleanupOutcome again = clean_side_measured(side, CleanupSettings{.deskew = true}, true);
    EXPECT_LE(std::fabs(again.rotated_degrees), 0.2);
}

// A page on a black backing whose edges do not run exactly along the pixel
// grid, as a straightened page's edges do: a left edge that drifts by three
// pixels over the page (0.1 degrees, too little to straighten) and a top
// edge stepped by one pixel. The crop still finds the paper, keeping every
// line that holds a sliver of it. A dark rim as narrow as such a sliver
// zone, with no clean backing outside it, is print and stays.
TEST(CleanSide, CropFindsAnEdgeThatCrossesThePixelGrid) {
    constexpr uint32_t width = 1200, height = 1600, left = 60, top = 45, right = 1140;
    auto page = [&](uint32_t backing_left, uint32_t backing_top, uint32_t paper_right) {
        SideImage side = patterned(width, height, 1, 300);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const bool paper = x >= backing_left + y * 3 / height && x < paper_right &&
                                   y >= backing_top + x % 2;
                side.bytes[size_t{y} * width + x] = paper ? 250 : 18;
            }
        }
        return side;
    };
    SideImage side = page(left, top, right);
    const CleanupOutcome cut = clean_side_measured(side, CleanupSettings{.crop = true}, true);
    ASSERT_TRUE(cut.cropped);
    EXPECT_LE(cut.crop_x, left);      // the first column with paper in it stays
    EXPECT_GE(cut.crop_x, left - 4);  // the backing outside goes
    EXPECT_LE(cut.crop_y, top);
    EXPECT_GE(cut.crop_y, top - 4);
    EXPECT_GE(cut.crop_x + cut.crop_width, right);
    EXPECT_LE(cut.crop_x + cut.crop_width, right + 4);

    // Three pixels of dark at the scan's edge, ragged like the rim above,
    // and paper up to the other edges: not enough backing to tell it from
    // a printed border.
    const SideImage rimmed = page(3, 3, width);
    side = rimmed;
    EXPECT_FALSE(clean_side_measured(side, CleanupSettings{.crop = true}, true).cropped);
    EXPECT_TRUE(side.bytes == rimmed.bytes);
}

// Specks are found pixel by pixel wherever they lie in a row: at its ends,
// on both sides of every 32-pixel boundary, on a width that is no multiple
// of 32. Each is painted with the paper's level, in every channel, and
// nothing else changes; ink larger than the speck size stays.
TEST(CleanSide, DespeckClearsExactlyTheSpecksAcrossARow) {
    constexpr uint32_t width = 101, height = 40;
    constexpr uint8_t paper = 240;
    const uint32_t columns[] = {0, 1, 30, 31, 32, 33, 63, 64, 95, 96, 99, 100};
    for (uint32_t channels : {1u, 3u}) {
        SCOPED_TRACE(channels);
        SideImage clean = patterned(width, height, channels, 300);
        std::fill(clean.bytes.begin(), clean.bytes.end(), paper);
        // A bar of ink 3 lines high and 40 wide: not a speck.
        for (uint32_t y = 30; y < 33; ++y) {
            for (uint32_t x = 20; x < 60; ++x) {
                for (uint32_t c = 0; c < channels; ++c) {
                    clean.bytes[(size_t{y} * width + x) * channels + c] = 10;
                }
            }
        }
        SideImage specked = clean;
        uint32_t y = 2;
        for (uint32_t x : columns) {
            for (uint32_t c = 0; c < channels; ++c) {
                specked.bytes[(size_t{y} * width + x) * channels + c] = 10;
            }
            y += 2;
        }
        SideImage side = specked;
        const CleanupOutcome o = clean_side_measured(side, CleanupSettings{.despeck = 2}, true);
        EXPECT_EQ(o.specks_removed, std::size(columns));
        EXPECT_TRUE(side.bytes == clean.bytes);
    }
}
