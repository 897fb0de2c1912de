// velmo-make-tables writes files the backend's loaders accept: the staged
// neutral pair and bent tables on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backend/imaging/color_match.h"
#include "backend/imaging/gamma_table.h"
#include "tests/unit/data_file_fixture.h"

namespace {

using namespace velmo;

// A cross-built tool runs through the same emulator as the test.
const std::string kTool =
    std::string(VELMO_EMULATOR_PREFIX) + VELMO_BUILD_DIR + "/bin/velmo-make-tables";
const std::string kStaged = std::string(VELMO_STAGE_DIR) + VELMO_DATA_DIR;

class MakeTables : public ::testing::Test {
  protected:
    void SetUp() override { InitColorMatch(&match); }
    void TearDown() override { DestroyColorMatch(&match); }
    // Runs the tool with args into the scratch directory; its exit status.
    int make(const std::string& args) {
        return std::system((kTool + " " + args + " " + dir.path("") + " 2>/dev/null").c_str());
    }
    std::string color_file() const { return dir.path(data_files::kColorMatchFileName); }
    std::string gamma_file() const { return dir.path(data_files::kGammaFileName); }
    std::array<uint8_t, 3> corrected(std::array<uint8_t, 3> pixel) {
        ColorMatch(&match, pixel.data(), pixel.data(), 1);
        return pixel;
    }
    static ColorMatchTable match;
    test::ScratchDir dir;
};
ColorMatchTable MakeTables::match;

// The neutral nodes hold the input values they stand for, but the rounded
// weights of a position sum to 1022..1026 rather than 1024, and the shift
// truncates: a channel comes out as its input or one below it, and 582425
// of the 2^24 pixels (3.5 %) come out one below in at least one channel.
TEST_F(MakeTables, StagedNeutralTablesKeepEveryPixelWithinOneStep) {
    uint8_t gamma[256] = {};
    ASSERT_EQ(LoadGrayGammaTable((kStaged + "/" + data_files::kGammaFileName).c_str(), gamma), 1);
    for (int n = 0; n < 256; ++n) ASSERT_EQ(gamma[n], n);

    ASSERT_EQ(LoadCMFile(&match, (kStaged + "/" + data_files::kColorMatchFileName).c_str()), 1);
    EXPECT_EQ(match.file_size, data_files::kColorMatchFileBytes);
    std::vector<uint8_t> row(3 * 256 * 256);
    int exact = 0;
    for (int c0 = 0; c0 < 256; ++c0) {
        for (int i = 0; i < 256 * 256; ++i) {
            row[3 * i] = static_cast<uint8_t>(c0);
            row[3 * i + 1] = static_cast<uint8_t>(i >> 8);
            row[3 * i + 2] = static_cast<uint8_t>(i);
        }
        ColorMatch(&match, row.data(), row.data(), 256 * 256);
        for (int i = 0; i < 256 * 256; ++i) {
            const int in[3] = {c0, i >> 8, i & 0xFF};
            bool same = true;
            for (int k = 0; k < 3; ++k) {
                const int out = row[3 * i + k];
                ASSERT_TRUE(out == in[k] || out == in[k] - 1)
                    << in[0] << "," << in[1] << "," << in[2] << " channel " << k << ": " << out;
                same = same && out == in[k];
            }
            exact += same ? 1 : 0;
        }
    }
    // Every node and the cell corners come through unchanged.
    EXPECT_EQ(corrected({0, 0, 0}), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(corrected({255, 255, 255}), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(corrected({8, 128, 248}), (std::array<uint8_t, 3>{8, 128, 248}));
    EXPECT_EQ(exact, (1 << 24) - 582425);
}

TEST_F(MakeTables, OptionsBendTheTables) {
    ASSERT_EQ(make("--gamma 2 --swap-rb --invert"), 0);
    uint8_t gamma[256] = {};
    ASSERT_EQ(LoadGrayGammaTable(gamma_file().c_str(), gamma), 1);
    EXPECT_EQ(gamma[0], 0);
    EXPECT_EQ(gamma[128], 64);  // round(255 * (128/255)^2)
    EXPECT_EQ(gamma[255], 255);
    ASSERT_EQ(LoadCMFile(&match, color_file().c_str()), 1);
    EXPECT_EQ(corrected({0, 128, 248}), (std::array<uint8_t, 3>{7, 127, 255}));

    ASSERT_EQ(make("--color-gamma 0.5"), 0);
    ASSERT_EQ(LoadCMFile(&match, color_file().c_str()), 1);
    EXPECT_EQ(corrected({0, 64, 255}), (std::array<uint8_t, 3>{0, 128, 255}));
}

TEST_F(MakeTables, WritesShortFilesForTheLoadersToRefuse) {
    ASSERT_EQ(make("--gamma-lines 3 --color-bytes 107864"), 0);
    uint8_t gamma[256] = {};
    ASSERT_EQ(LoadGrayGammaTable(gamma_file().c_str(), gamma), 1);
    EXPECT_EQ(gamma[2], 2);
    EXPECT_EQ(gamma[200], 2);
    EXPECT_EQ(LoadCMFile(&match, color_file().c_str()), 0);
}

TEST_F(MakeTables, RefusesBadArguments) {
    for (const char* args : {"--gamma 0", "--gamma x", "--gamma-lines 257", "--color-bytes -1",
                             "--bogus", "--gamma"}) {
        EXPECT_NE(make(args), 0) << args;
    }
    EXPECT_NE(std::system((kTool + " 2>/dev/null").c_str()), 0) << "no directory";
}

}  // namespace
