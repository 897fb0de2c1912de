// The vector colour-match kernel (AVX2, NEON) gives the bytes of the per-pixel arithmetic
// for every pixel value, with and without the tone table of a brightness and contrast
// fused into it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "backend/imaging/color_match_kernels.h"
#include "backend/imaging/tone_curve.h"
#include "tests/unit/data_file_fixture.h"

namespace {

using namespace velmo;

// A node table, and the curve fused after it (0/0: no tone table).
struct Paths {
    const char* nodes;
    ToneCurve curve;
};

void PrintTo(const Paths& p, std::ostream* os) {
    *os << p.nodes << " nodes, curve " << p.curve.brightness << "/" << p.curve.contrast;
}

std::string name_of(const ::testing::TestParamInfo<Paths>& info) {
    return std::string(info.param.nodes) + (info.param.curve.identity() ? "" : "_tone");
}

class ColorMatchPaths : public ::testing::TestWithParam<Paths> {
  protected:
    void SetUp() override {
        wide_kernel = color_kernels::vector_kernel();
        if (wide_kernel == nullptr) GTEST_SKIP() << "no vector kernel on this CPU";
        InitColorMatch(&match);
        tone_owner = make_tone_table(GetParam().curve);
        tone = tone_owner.get();
    }
    void TearDown() override { DestroyColorMatch(&match); }
    static ColorMatchTable match;
    color_kernels::Kernel wide_kernel = nullptr;
    std::shared_ptr<const ToneTable> tone_owner;
    const ToneTable* tone = nullptr;
    test::ScratchDir dir;
};
ColorMatchTable ColorMatchPaths::match;

// Node tables: random bytes (every corner weighs differently), all 255 (the
// largest sums) and the neutral grid.
std::vector<uint8_t> nodes_for(const std::string& kind) {
    std::mt19937 random(12345);
    return test::color_match_file([&](int i0, int i1, int i2) {
        if (kind == "random") {
            return std::array<uint8_t, 3>{static_cast<uint8_t>(random()),
                                          static_cast<uint8_t>(random()),
                                          static_cast<uint8_t>(random())};
        }
        if (kind == "white") return std::array<uint8_t, 3>{255, 255, 255};
        return std::array<uint8_t, 3>{data_files::node_input_value(i2),
                                      data_files::node_input_value(i1),
                                      data_files::node_input_value(i0)};
    });
}

TEST_P(ColorMatchPaths, EveryPixelValueGivesTheSameBytes) {
    ASSERT_EQ(LoadCMFile(&match, dir.write("nodes.bmp", nodes_for(GetParam().nodes)).c_str()), 1);
    // All 2^24 pixels, a first byte at a time; rows of an odd length so that
    // the wide loop and its remainder both run, the wide one in place.
    constexpr uint32_t kRow = 256 * 256;
    std::vector<uint8_t> in(3 * kRow), scalar(3 * kRow), wide(3 * kRow);
    for (int c0 = 0; c0 < 256; ++c0) {
        for (uint32_t i = 0; i < kRow; ++i) {
            in[3 * i] = static_cast<uint8_t>(c0);
            in[3 * i + 1] = static_cast<uint8_t>(i >> 8);
            in[3 * i + 2] = static_cast<uint8_t>(i);
        }
        color_kernels::interpolate_scalar(match, tone, in.data(), scalar.data(), kRow);
        wide = in;
        for (uint32_t at = 0; at < kRow;) {
            const uint32_t n = std::min<uint32_t>(kRow - at, 4093);
            wide_kernel(match, tone, wide.data() + 3 * at, wide.data() + 3 * at, n);
            at += n;
        }
        if (wide != scalar) {
            for (uint32_t i = 0; i < kRow; ++i) {
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(wide[3 * i + k], scalar[3 * i + k])
                        << "pixel " << c0 << "," << (i >> 8) << "," << (i & 0xFF) << " byte " << k;
                }
            }
        }
    }
}

// The tone cases: a curve that clamps at both ends, one that only darkens,
// one that flattens everything to one grey.
INSTANTIATE_TEST_SUITE_P(Tables, ColorMatchPaths,
                         ::testing::Values(Paths{"random", {}}, Paths{"white", {}},
                                           Paths{"neutral", {}}, Paths{"random", {30, 80}},
                                           Paths{"white", {-45, 0}}, Paths{"neutral", {10, -100}}),
                         name_of);

TEST_P(ColorMatchPaths, ShortRowsAndSeparateOutput) {
    ASSERT_EQ(LoadCMFile(&match, dir.write("nodes.bmp", nodes_for(GetParam().nodes)).c_str()), 1);
    std::mt19937 random(99);
    for (uint32_t pixels : {0u, 1u, 3u, 4u, 5u, 11u}) {
        std::vector<uint8_t> in(3 * pixels + 3, 0xAB);
        for (uint32_t k = 0; k < 3 * pixels; ++k) in[k] = static_cast<uint8_t>(random());
        std::vector<uint8_t> scalar(in.size(), 0xCD), wide(in.size(), 0xCD);
        color_kernels::interpolate_scalar(match, tone, in.data(), scalar.data(), pixels);
        wide_kernel(match, tone, in.data(), wide.data(), pixels);
        EXPECT_EQ(wide, scalar) << pixels << " pixels";
    }
}

// The fused lookup is the curve applied to every byte the match made (none
// at 0/0), and nothing past the row.
TEST_P(ColorMatchPaths, FusedToneIsTheCurveAfterTheMatch) {
    ASSERT_EQ(LoadCMFile(&match, dir.write("nodes.bmp", nodes_for(GetParam().nodes)).c_str()), 1);
    std::mt19937 random(5);
    constexpr uint32_t kPixels = 1001;
    std::vector<uint8_t> in(3 * kPixels + 3, 0xAB);
    for (uint32_t k = 0; k < 3 * kPixels; ++k) in[k] = static_cast<uint8_t>(random());
    std::vector<uint8_t> plain(in.size(), 0xCD), fused(in.size(), 0xCD);
    color_kernels::interpolate_scalar(match, nullptr, in.data(), plain.data(), kPixels);
    for (uint32_t k = 0; k < 3 * kPixels; ++k) plain[k] = tone_value(GetParam().curve, plain[k]);
    for (auto kernel : {color_kernels::interpolate_scalar, wide_kernel}) {
        std::fill(fused.begin(), fused.end(), 0xCD);
        kernel(match, tone, in.data(), fused.data(), kPixels);
        EXPECT_EQ(fused, plain) << (kernel == wide_kernel ? "vector" : "scalar");
    }
}

}  // namespace
