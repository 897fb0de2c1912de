// Packing grey to black/white, and completing rows the device delivered a
// few pixels short.
#include "backend/imaging/gray_to_bw.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "backend/imaging/scaling.h"

namespace {

using namespace velmo;
using Bytes = std::vector<uint8_t>;

class GrayToBWTest : public ::testing::Test {
  protected:
    // Packs grey into a cleared row of width pixels.
    Bytes packed(const Bytes& grey, uint32_t width, int add_pixel) {
        Bytes out((width + 7) / 8, 0);
        GrayToBW(grey.data(), out.data(), width, add_pixel, threshold);
        return out;
    }
    uint8_t threshold = 128;
};

TEST_F(GrayToBWTest, ThresholdDecidesEachPixel) {
    struct Case {
        uint8_t threshold, grey;
        bool black;
    } cases[] = {
        {128, 127, true}, {128, 128, false}, {0, 0, false},
        {0, 255, false},  {255, 254, true},  {255, 255, false},
    };
    for (const Case& c : cases) {
        threshold = c.threshold;
        EXPECT_EQ(packed({c.grey}, 1, 0), Bytes{static_cast<uint8_t>(c.black ? 0x80 : 0)})
            << int(c.threshold) << " " << int(c.grey);
    }
}

// Rows long enough for the vector loop: every grey value against thresholds
// around the signed/unsigned boundary, packed apart and in place.
TEST_F(GrayToBWTest, WideRowsCompareEveryByteUnsigned) {
    const uint32_t width = 256 + 21;
    Bytes grey(width);
    for (uint32_t i = 0; i < width; ++i) grey[i] = static_cast<uint8_t>(i * 167 + 3);
    for (const int value : {0, 1, 127, 128, 129, 254, 255}) {
        threshold = static_cast<uint8_t>(value);
        Bytes expected((width + 7) / 8, 0);
        for (uint32_t i = 0; i < width; ++i) {
            if (grey[i] < threshold) expected[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        EXPECT_EQ(packed(grey, width, 0), expected) << "threshold " << value;
        Bytes in_place = grey;
        GrayToBW(in_place.data(), nullptr, width, 0, threshold);
        EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + static_cast<long>(expected.size())),
                  expected)
            << "in place, threshold " << value;
    }
}

TEST_F(GrayToBWTest, PacksFirstPixelIntoTheTopBitAndOnlySetsBits) {
    EXPECT_EQ(packed(Bytes(10, 0), 10, 0), (Bytes{0xFF, 0xC0}));
    // A long row crosses the wide path and its remainder: pixel i is dark
    // when i % 3 == 0.
    const uint32_t width = 77;
    Bytes grey(width);
    for (uint32_t i = 0; i < width; ++i) grey[i] = i % 3 == 0 ? 5 : 250;
    Bytes expected((width + 7) / 8, 0);
    for (uint32_t i = 0; i < width; i += 3)
        expected[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    EXPECT_EQ(packed(grey, width, 0), expected);

    Bytes preset(expected.size(), 0x01);
    GrayToBW(grey.data(), preset.data(), width, 0, threshold);
    for (size_t b = 0; b < expected.size(); ++b) {
        EXPECT_EQ(preset[b], expected[b] | 0x01) << "byte " << b << " lost a bit the caller set";
    }

    Bytes in_place = grey;
    GrayToBW(in_place.data(), nullptr, width, 0, threshold);
    EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + static_cast<long>(expected.size())),
              expected);
}

TEST_F(GrayToBWTest, CompletesShortRowsFromTheLastTwoPixels) {
    struct Case {
        const char* name;
        uint8_t threshold;
        Bytes device;  // the device row, width - |add_pixel| pixels
        uint32_t width;
        int add_pixel;
        Bytes expected;
    } cases[] = {
        // P = 100, Q = 101: the blend 50 + 50 is black, Q white.
        {"-1", 101, {200, 200, 100, 101}, 5, -1, {0x30}},
        {"-2 dark end", 128, {255, 255, 0, 0}, 6, -2, {0x3C}},
        // P = 0, Q = 255: the blends 85, 127, 170 and Q.
        {"-3", 128, {255, 0, 255}, 6, -3, {0x70}},
        // Four or more missing: the last device pixel's value repeats.
        {"-4 dark end", 128, {255, 255, 255, 0}, 8, -4, {0x1F}},
        {"-6 light end", 128, {0, 0, 0, 255}, 10, -6, {0xE0, 0x00}},
        {"one device pixel", 128, {0}, 3, -2, {0xE0}},
        {"no device pixel", 128, {}, 3, -3, {0x00}},
    };
    for (const Case& c : cases) {
        threshold = c.threshold;
        Bytes grey = c.device;
        grey.resize(c.width, 0xEE);  // what the raw slot held past the device row
        EXPECT_EQ(packed(grey, c.width, c.add_pixel), c.expected) << c.name;
        GrayToBW(grey.data(), nullptr, c.width, c.add_pixel, threshold);
        EXPECT_EQ(Bytes(grey.begin(), grey.begin() + static_cast<long>(c.expected.size())),
                  c.expected)
            << c.name << " in place";
    }
}

TEST(AddPixels, CompletesShortRowsAndCopiesOthers) {
    struct Case {
        const char* name;
        Bytes device;
        uint32_t width;  // output bytes
        int add_width, pixel_bytes;
        Bytes expected;
    } cases[] = {
        {"grey -1", {7, 100, 200}, 4, -1, 1, {7, 100, 150, 200}},
        {"grey -2", {100, 200}, 4, -2, 1, {100, 150, 150, 200}},
        {"grey -3", {90, 180}, 5, -3, 1, {90, 120, 135, 150, 180}},
        {"colour -2",
         {10, 20, 30, 20, 40, 60},
         12,
         -6,
         3,
         {10, 20, 30, 15, 30, 45, 15, 30, 45, 20, 40, 60}},
        {"grey 0", {1, 2, 3}, 3, 0, 1, {1, 2, 3}},
        {"grey +2: extra device bytes dropped", {1, 2, 3, 4, 5}, 3, 2, 1, {1, 2, 3}},
        // Four or more missing: the last device pixel repeats.
        {"grey -4", {10, 50}, 6, -4, 1, {10, 50, 50, 50, 50, 50}},
        {"colour -4",
         {1, 2, 3, 4, 5, 6},
         18,
         -12,
         3,
         {1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6}},
        {"one device pixel", {9}, 3, -2, 1, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        Bytes src = c.device;
        src.resize(std::max<size_t>(src.size(), c.width), 0xEE);
        Bytes dst(c.width, 0xDD);
        AddPixels(src.data(), dst.data(), c.width, c.add_width, c.pixel_bytes);
        EXPECT_EQ(dst, c.expected) << c.name;
        AddPixels(src.data(), src.data(), c.width, c.add_width, c.pixel_bytes);
        EXPECT_EQ(Bytes(src.begin(), src.begin() + c.width), c.expected) << c.name << " in place";
    }
}

// A black/white page kept as grey for the clean-up must pack, once it is
// done, to exactly the page the pipeline packs: the kept row packs as the
// row GrayToBW packs (short device rows too), and the lines inserted
// between two kept rows pack as the lines inserted between the packed rows.
TEST_F(GrayToBWTest, AKeptGreyRowPacksAsThePackedRow) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    for (uint32_t width : {1u, 7u, 8u, 17u, 40u}) {
        for (int add_pixel : {0, -1, -2, -3, -5, -40}) {
            Bytes grey(width);
            for (uint8_t& v : grey) v = static_cast<uint8_t>(level(random));
            Bytes kept(width);
            black_white_row(grey.data(), kept.data(), width, add_pixel, threshold, true);
            EXPECT_EQ(packed(kept, width, 0), packed(grey, width, add_pixel))
                << width << " pixels, add_pixel " << add_pixel;
        }
    }
}

TEST_F(GrayToBWTest, LinesInsertedBetweenKeptGreyRowsPackAsTheBlackWhiteOnes) {
    constexpr uint32_t kWidth = 21;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(0, 255);
    for (int n : {1, 2, 3, 4}) {
        std::vector<Bytes> grey(static_cast<std::size_t>(n) + 2, Bytes(kWidth));
        for (uint8_t& v : grey[0]) v = static_cast<uint8_t>(level(random));
        for (uint8_t& v : grey[1]) v = static_cast<uint8_t>(level(random));
        std::vector<Bytes> bits(grey.size(), Bytes((kWidth + 7) / 8, 0));
        bits[0] = packed(grey[0], kWidth, 0);
        bits[1] = packed(grey[1], kWidth, 0);
        std::vector<uint8_t*> grey_lines, bit_lines;
        for (auto& row : grey) grey_lines.push_back(row.data());
        for (auto& row : bits) bit_lines.push_back(row.data());
        insert_grey_of_bw_lines(grey_lines.data(), kWidth, 1, n);
        insert_lines(bit_lines.data(), (kWidth + 7) / 8, true, 1, n);
        for (std::size_t line = 0; line < grey.size(); ++line)
            EXPECT_EQ(packed(grey[line], kWidth, 0), bits[line]) << n << " lines, line " << line;
    }
}

}  // namespace
