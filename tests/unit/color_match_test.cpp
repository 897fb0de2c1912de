// The colour-match object: its weights, loading the file and the per-pixel
// interpolation.
#include "backend/imaging/color_match.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/unit/data_file_fixture.h"

namespace {

using namespace velmo;

// These tests check the weight table, the loading of node files and the interpolation of pixels.
// The fixture keeps one static table for all its tests: it is built before each test and destroyed
// after, so the weights can be checked with no file loaded. Tests that need nodes write a file to
// a scratch directory and load it first. Pixels then go through both the single-pixel function and
// the row function, which must agree.
class ColorMatchTest : public ::testing::Test {
  protected:
    void SetUp() override { InitColorMatch(&match); }
    void TearDown() override { DestroyColorMatch(&match); }
    static ColorMatchTable match;
    test::ScratchDir dir;
};
ColorMatchTable ColorMatchTest::match;

// The eight weights of a pixel, in corner order d0 * 4 + d1 * 2 + d2.
std::array<int32_t, 8> weights_of(const ColorMatchTable& m, int c0, int c1, int c2) {
    // A bit is set while its byte is below 248, where a cell spans 8 values. The last cell spans
    // only 7, from 248 to 255, so that 255 lands exactly on the last node. Pixel 252,0,0 gives t =
    // 3.
    const int t = (c0 < 248 ? 4 : 0) | (c1 < 248 ? 2 : 0) | (c2 < 248 ? 1 : 0);
    // The offsets inside the cell form a base-9 number, because an offset can run from 0 to 8.
    const int32_t* w = m.weight[t][(c0 % 8) * 81 + (c1 % 8) * 9 + c2 % 8];
    std::array<int32_t, 8> out{};
    std::memcpy(out.data(), w, sizeof out);
    return out;
}

// The weights are fractions of 1024. Byte 252 lies 4/7 into the last cell: 1024 * 4 / 7 is about
// 585, which leaves 439 for the near corner. Pixel 1,1,1 gives 1024 * 7 * 7 * 7 / 512 = 686 to the
// nearest corner.
TEST_F(ColorMatchTest, WeightsOfKnownPixels) {
    struct Case {
        int c0, c1, c2;
        std::array<int32_t, 8> weights;
    } cases[] = {
        {0, 0, 0, {1024, 0, 0, 0, 0, 0, 0, 0}},      {255, 255, 255, {0, 0, 0, 0, 0, 0, 0, 1024}},
        {4, 0, 0, {512, 0, 0, 0, 512, 0, 0, 0}},     {252, 0, 0, {439, 0, 0, 0, 585, 0, 0, 0}},
        {1, 1, 1, {686, 98, 98, 14, 98, 14, 14, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(weights_of(match, c.c0, c.c1, c.c2), c.weights)
            << "pixel " << c.c0 << "," << c.c1 << "," << c.c2;
    }
}

TEST_F(ColorMatchTest, EveryPositionsWeightsSumToAboutOne) {
    for (int t = 0; t < 8; ++t) {
        // Each bit of t widens its axis from 7 to 8. The loops include the far edge itself, an
        // offset that the remainder used in weights_of doesn't reach in a cell of 8.
        const int s0 = 7 + ((t >> 2) & 1), s1 = 7 + ((t >> 1) & 1), s2 = 7 + (t & 1);
        for (int f0 = 0; f0 <= s0; ++f0) {
            for (int f1 = 0; f1 <= s1; ++f1) {
                for (int f2 = 0; f2 <= s2; ++f2) {
                    int sum = 0;
                    for (int32_t w : match.weight[t][f0 * 81 + f1 * 9 + f2]) sum += w;
                    ASSERT_GE(sum, 1022) << t << " " << f0 << f1 << f2;
                    ASSERT_LE(sum, 1026) << t << " " << f0 << f1 << f2;
                }
            }
        }
    }
}

TEST_F(ColorMatchTest, LoadsOnlyFilesThatHoldEveryNode) {
    const std::vector<uint8_t> good = test::color_match_file([](int, int, int) {
        return std::array<uint8_t, 3>{1, 2, 3};
    });
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 500, 7);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;  // null: no file
        int loaded;
    };
    const std::vector<uint8_t> empty, header_only = cut(14), one_short = cut(good.size() - 1);
    const Case cases[] = {
        {"missing", nullptr, 0},           {"empty", &empty, 0}, {"header only", &header_only, 0},
        {"one byte short", &one_short, 0}, {"exact", &good, 1},  {"longer", &longer, 1},
    };
    for (const Case& c : cases) {
        const std::string path =
            c.bytes != nullptr ? dir.write(c.name, *c.bytes) : dir.path("not-there.bmp");
        // The table isn't destroyed between cases, so the last load replaces a table that is
        // already in use.
        EXPECT_EQ(LoadCMFile(&match, path.c_str()), c.loaded) << c.name;
        EXPECT_EQ(match.lut != nullptr, c.loaded == 1) << c.name;
        EXPECT_EQ(match.node_data != nullptr, c.loaded == 1) << c.name;
        if (c.loaded == 1) {
            EXPECT_EQ(match.file_size, c.bytes->size()) << c.name;
            EXPECT_EQ(0, std::memcmp(match.file_header, "BM", 2)) << c.name;
        }
        uint8_t pixel[3] = {9, 99, 199};
        // Without nodes the call returns 0 and must leave the pixel as it was. With them, every
        // node holds 1,2,3, so any pixel becomes 3,2,1: the file stores the bytes in the reverse
        // of pixel order.
        EXPECT_EQ(ColorMatch(&match, pixel, pixel, 1), c.loaded) << c.name;
        const std::array<uint8_t, 3> expected =
            c.loaded == 1 ? std::array<uint8_t, 3>{3, 2, 1} : std::array<uint8_t, 3>{9, 99, 199};
        EXPECT_EQ((std::array<uint8_t, 3>{pixel[0], pixel[1], pixel[2]}), expected) << c.name;
    }
}

TEST_F(ColorMatchTest, AFailedLoadDropsTheTableLoadedBefore) {
    const std::string good = dir.write("good.bmp", test::color_match_file([](int, int, int) {
                                           return std::array<uint8_t, 3>{0, 0, 0};
                                       }));
    // The first load has to succeed, or the null pointer checked below would prove nothing.
    ASSERT_EQ(LoadCMFile(&match, good.c_str()), 1);
    EXPECT_EQ(LoadCMFile(&match, dir.path("missing.bmp").c_str()), 0);
    EXPECT_EQ(match.node_data, nullptr);
}

TEST_F(ColorMatchTest, InterpolatesBetweenTheNodesInReverseByteOrder) {
    // Each node holds its indexes, scaled so that interpolated values are
    // easy to predict: byte 0 (the third pixel byte's output) = 4 * i2, etc.
    const std::string path =
        dir.write("ramp.bmp", test::color_match_file([](int i0, int i1, int i2) {
                      return std::array<uint8_t, 3>{static_cast<uint8_t>(4 * i2),
                                                    static_cast<uint8_t>(4 * i1),
                                                    static_cast<uint8_t>(4 * i0)};
                  }));
    // Nodes run from 0 to 32 on each axis, so 255 gives 4 * 32 = 128.
    ASSERT_EQ(LoadCMFile(&match, path.c_str()), 1);
    struct Case {
        std::array<uint8_t, 3> in, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255}, {128, 128, 128}},
        {{8, 16, 24}, {4, 8, 12}},  // on nodes (1, 2, 3)
        {{4, 0, 0}, {2, 0, 0}},     // halfway between node 0 and node 1
        // 439 * 124 + 585 * 128 = 129316; >> 10 = 126
        {{252, 0, 0}, {126, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        DoInterpolationFor333333LUTpix(&match, c.in.data(), out);
        EXPECT_EQ((std::array<uint8_t, 3>{out[0], out[1], out[2]}), c.out)
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
        // The row function works in place here, so it must read all three bytes before it
        // overwrites them.
        uint8_t row[3] = {c.in[0], c.in[1], c.in[2]};
        ASSERT_EQ(ColorMatch(&match, row, row, 1), 1);
        EXPECT_EQ(0, std::memcmp(row, out, 3));
    }
}

TEST(RGBPixelIndex, PacksTheFirstByteLowest) {
    EXPECT_EQ(RGBPixelIndex(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(RGBPixelIndex(255, 255, 255), 0xFFFFFFu);
}

}  // namespace
