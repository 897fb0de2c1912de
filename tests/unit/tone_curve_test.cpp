// The brightness/contrast curve: its values, the tables a page gets from it
// and the black/white threshold it moves.
#include "backend/imaging/tone_curve.h"

#include <gtest/gtest.h>

#include <memory>

#include "backend/imaging/page_tables.h"

namespace {

using namespace velmo;

TEST(ToneCurve, KnownValues) {
    struct Case {
        int brightness, contrast, in, out;
    } cases[] = {
        {0, 0, 0, 0},      {0, 0, 255, 255},   {0, 0, 77, 77},     {50, 0, 100, 164},
        {-50, 0, 100, 36}, {100, 0, 0, 128},   {100, 0, 130, 255}, {-100, 0, 255, 127},
        {0, 100, 64, 0},   {0, 100, 150, 172}, {0, -100, 3, 128},  {0, -50, 0, 64},
        {0, 50, 127, 127}, {0, 33, 129, 129},  {0, 33, 131, 132},  {0, -33, 125, 126},
        {-1, 0, 0, 0},     {1, 0, 200, 201},   {-7, 10, 40, 22},   {25, -25, 255, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tone_value(ToneCurve{c.brightness, c.contrast}, static_cast<uint8_t>(c.in)),
                  c.out)
            << c.brightness << "/" << c.contrast << " at " << c.in;
    }
}

const ToneCurve kCurves[] = {{0, 0},       {30, 0},    {-30, 0},    {0, 60},
                             {0, -60},     {100, 100}, {-100, 100}, {100, -100},
                             {-100, -100}, {-45, 20},  {13, -7}};

TEST(ToneCurve, NeverDecreases) {
    for (const ToneCurve& curve : kCurves) {
        for (int v = 1; v < 256; ++v) {
            ASSERT_LE(tone_value(curve, static_cast<uint8_t>(v - 1)),
                      tone_value(curve, static_cast<uint8_t>(v)))
                << curve.brightness << "/" << curve.contrast << " at " << v;
        }
    }
}

// A byte the curve takes below the threshold is black; the moved threshold
// marks the same bytes, except that a pure white byte stays white when the
// curve takes every byte below the threshold.
TEST(ToneCurve, MovedThresholdMarksTheSameBytesBlack) {
    for (const ToneCurve& curve : kCurves) {
        for (int t = 0; t < 256; ++t) {
            const uint8_t moved = threshold_through(curve, static_cast<uint8_t>(t));
            const bool all_dark = tone_value(curve, 255) < t;
            for (int v = 0; v < 256; ++v) {
                const bool dark = tone_value(curve, static_cast<uint8_t>(v)) < t;
                const bool expected = dark && !(all_dark && v == 255);
                ASSERT_EQ(v < moved, expected) << curve.brightness << "/" << curve.contrast
                                               << " threshold " << t << " byte " << v;
            }
        }
    }
}

TEST(ToneCurve, PageTablesAtTheDefaultsAreTheFileTables) {
    auto gamma = std::make_shared<GammaTable>();
    for (int n = 0; n < 256; ++n)
        (*gamma)[static_cast<std::size_t>(n)] = static_cast<uint8_t>(n / 2);
    const PageTables grey = grey_page_tables(gamma, ToneCurve{});
    EXPECT_EQ(grey.gamma, gamma) << "the shared table itself, not a copy";
    EXPECT_EQ(colour_page_tables(nullptr, ToneCurve{}).tone, nullptr);

    // With a curve the page gets a table of its own: the curve after the
    // file's gamma, and the shared one unchanged.
    const ToneCurve curve{40, 20};
    const PageTables bright = grey_page_tables(gamma, curve);
    ASSERT_NE(bright.gamma, nullptr);
    for (int n = 0; n < 256; ++n) {
        const auto i = static_cast<std::size_t>(n);
        EXPECT_EQ((*bright.gamma)[i], tone_value(curve, static_cast<uint8_t>(n / 2))) << n;
        EXPECT_EQ((*gamma)[i], n / 2);
    }
    const PageTables colour = colour_page_tables(nullptr, curve);
    ASSERT_NE(colour.tone, nullptr);
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(colour.tone->bytes[n], tone_value(curve, static_cast<uint8_t>(n)));
        EXPECT_EQ(colour.tone->wide[n], colour.tone->bytes[n]);
    }
}

}  // namespace
