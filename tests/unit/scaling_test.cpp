// The scaling stages: column tables, line dropping, the compaction of one
// row with its black/white vote, row widening and inserted lines.
#include "backend/imaging/scaling.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "backend/imaging/gray_to_bw.h"
#include "tests/unit/log_capture.h"

namespace {

using namespace velmo;
using Bytes = std::vector<uint8_t>;

class Scaling : public ::testing::Test {
  protected:
    // Sets what the table builders read. One zoom serves both axes, and callers that only widen
    // pass 0 as the requested width.
    void geometry(uint32_t device_width, uint32_t requested_width, float zoom) {
        handle.scan.page.plan.dev_params.WidthPixels = device_width;
        handle.scan.page.plan.scanparams.WidthPixels = requested_width;
        handle.scan.page.plan.x_zoom = handle.scan.page.plan.y_zoom = zoom;
    }
    // Copies the first n entries so that gtest can compare and print them; n must not exceed the
    // device width the table was built for.
    static Bytes table(const std::unique_ptr<uint8_t[]>& t, uint32_t n) {
        return Bytes(t.get(), t.get() + n);
    }
    SaneLayerDevice handle;
    ScaleTables tables;
    PageTables page;  // no tables: rows pass uncorrected
};

// An entry says how many pixels to insert after that column. The part of the zoom above 1 is
// summed and each whole number reached is paid out: 1.25 adds 0.25 per column, so the first extra
// pixel follows the fourth.
TEST_F(Scaling, InsertTableSpreadsTheFractionOverTheColumns) {
    struct Case {
        float zoom;
        Bytes entries;
    } cases[] = {
        {2.0f, {1, 1, 1, 1, 1, 1}}, {3.0f, {2, 2, 2, 2, 2, 2}},  {1.5f, {0, 1, 0, 1, 0, 1}},
        {2.5f, {1, 2, 1, 2, 1, 2}}, {1.25f, {0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        geometry(6, 0, c.zoom);
        ASSERT_EQ(FillInsertTable(tables, row_geometry(handle)), 1);
        EXPECT_EQ(table(tables.insert_table, 6), c.entries) << c.zoom;
    }
}

// The mirror image of the insert table: 1 - zoom is summed per column, and a column is marked when
// the sum reaches the next whole number. At 0.75 that is 0.25 each, so columns 3 and 7 go.
TEST_F(Scaling, DeleteTableMarksWhereTheCountPassesAWholeNumber) {
    struct Case {
        uint32_t device, requested;
        float zoom;
        Bytes marks;
    } cases[] = {
        {10, 5, 0.5f, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {8, 6, 0.75f, {0, 0, 0, 1, 0, 0, 0, 1}},
        // Never more than device minus requested columns.
        {10, 8, 0.5f, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {4, 4, 1.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        geometry(c.device, c.requested, c.zoom);
        ASSERT_EQ(FillDeleteTable(tables, row_geometry(handle)), 1);
        EXPECT_EQ(table(tables.delete_table, c.device), c.marks) << c.zoom;
    }
}

TEST_F(Scaling, DeleteThisLineDropsEveryLineWhereTheCountAdvances) {
    struct Case {
        float zoom;
        std::vector<int> dropped;  // of lines 1 .. 12
    } cases[] = {
        {0.5f, {2, 4, 6, 8, 10, 12}},
        {0.75f, {4, 8, 12}},
        {0.25f, {2, 3, 4, 6, 7, 8, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        // The running count lives in tables between calls, so lines must be asked for in order.
        // The second pass uses the same object to show that nothing carries over from the first.
        for (int pass = 0; pass < 2; ++pass) {  // line 1 starts the count again
            std::vector<int> dropped;
            for (int n = 1; n <= 12; ++n) {
                if (delete_this_line(tables, n, c.zoom) == 1) dropped.push_back(n);
            }
            EXPECT_EQ(dropped, c.dropped) << c.zoom << " pass " << pass;
        }
    }
}

TEST_F(Scaling, ScaleDownDropsMarkedColumnsThenCorrects) {
    geometry(6, 3, 0.5f);
    ASSERT_EQ(FillDeleteTable(tables, row_geometry(handle)), 1);  // drops columns 1, 3, 5
    // 255 - n makes the correction visible: the kept bytes 10, 20 and 30 turn into 245, 235 and
    // 225.
    auto reversed = std::make_shared<GammaTable>();
    for (int n = 0; n < 256; ++n) (*reversed)[n] = static_cast<uint8_t>(255 - n);
    page.gamma = reversed;
    Bytes grey = {10, 11, 20, 21, 30, 31};
    EXPECT_EQ(scaleDOWN_a_row(tables, page, 128, grey.data(), 6, 3, 1), 1);
    // Compaction happens in place, so the last three bytes still hold the old row; they are
    // neither cleared nor corrected.
    EXPECT_EQ(grey, (Bytes{245, 235, 225, 21, 30, 31}));

    // Colour without a colour-match table passes unchanged.
    Bytes colour(18);
    std::iota(colour.begin(), colour.end(), 0);
    // 18 is the length in bytes but 3 the number of dropped pixels. Pixels 0, 2 and 4 stay, each
    // with its three bytes together.
    scaleDOWN_a_row(tables, page, 128, colour.data(), 18, 3, 3);
    EXPECT_EQ(Bytes(colour.begin(), colour.begin() + 9), (Bytes{0, 1, 2, 6, 7, 8, 12, 13, 14}));
}

TEST_F(Scaling, ScaleDownWarnsWhenTheMarksLeaveTooFewBytes) {
    geometry(6, 3, 0.5f);
    ASSERT_EQ(FillDeleteTable(tables, row_geometry(handle)), 1);
    // Has to exist before the call, or the message would not be captured.
    test::LogCapture log;
    Bytes grey = {1, 2, 3, 4, 5, 6};
    scaleDOWN_a_row(tables, page, 128, grey.data(), 6, 2, 1);  // three marked, four asked for
    EXPECT_TRUE(log.contains("need add pixels: j-- 3, buf_len -- 4\n"));
    // The table decides what is kept, not the count: three bytes are compacted, and the fourth
    // that was asked for is just the old 4 from that position.
    EXPECT_EQ(grey, (Bytes{1, 3, 5, 4, 5, 6}));
}

// Dropped columns vote together with the next kept one, which then becomes pure 0 or 255. A dark
// column weighs more than a light one: one kept dark pixel withstands three light votes but not
// four. Without pending votes the grey byte is copied as it is, and votes after the last kept
// column are ignored.
TEST_F(Scaling, BlackWhiteVoteKeepsThinStrokes) {
    struct Case {
        const char* name;
        Bytes marks, grey, expected;
    } cases[] = {
        {"dark dropped, light kept", {1, 0}, {0, 200}, {0}},
        {"three light dropped, dark kept", {1, 1, 1, 0}, {200, 200, 200, 0}, {0}},
        {"four light dropped, dark kept", {1, 1, 1, 1, 0}, {200, 200, 200, 200, 0}, {255}},
        {"light dropped, light kept", {1, 0}, {200, 150}, {255}},
        {"no votes pending: copied", {0, 0}, {77, 99}, {77, 99}},
        {"votes after the last kept column", {0, 1}, {50, 0}, {50}},
    };
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.marks.size());
        // The marks are written straight into the table, so each vote can be set up without
        // finding a zoom that produces it.
        tables.delete_table.reset(new uint8_t[n]);
        std::copy(c.marks.begin(), c.marks.end(), tables.delete_table.get());
        // Taken from the marks themselves, so the requested count and the table agree and no
        // short-row warning arises.
        const uint32_t drop = static_cast<uint32_t>(std::count(c.marks.begin(), c.marks.end(), 1));
        Bytes row = c.grey;
        scaleDOWN_a_row(tables, page, 128, row.data(), n, drop, 0);
        // Only the kept columns matter here; what lies behind them is left over from the input.
        EXPECT_EQ(Bytes(row.begin(), row.begin() + static_cast<long>(c.expected.size())),
                  c.expected)
            << c.name;
    }
}

class ScaleUp : public Scaling {
  protected:
    // Widens a device row at zoom into out_width bytes prefilled with a
    // marker, so that bytes left unwritten show.
    Bytes widen(const Bytes& device, uint32_t pixel_bytes, float zoom, int add_pixel,
                uint32_t out_width, bool bw = false) {
        geometry(static_cast<uint32_t>(device.size()) / pixel_bytes, 0, zoom);
        handle.scan.page.plan.dev_pixel_bytes = pixel_bytes;
        handle.scan.page.plan.add_pixel = add_pixel;
        handle.scan.page.plan.to_bw = bw ? 1 : 0;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(FillInsertTable(tables, row_geometry(handle)), 1);
        Bytes out(out_width, 0xEE);
        EXPECT_EQ(ScaleUP_a_row(tables, row_geometry(handle), device.data(), out.data(), out_width),
                  0);
        return out;
    }
};

// An inserted pixel lies between its neighbours, and the last one, having no right neighbour,
// repeats. A short row first gains the missing pixels before its last one: for {0, 90} three short
// these are 30, 45 and 60, which then widen to 37, 52 and 75. At zoom 2 each missing pixel adds
// two to the output.
TEST_F(ScaleUp, WidensRowsAndCompletesShortOnes) {
    struct Case {
        const char* name;
        Bytes device;
        uint32_t pixel_bytes;
        float zoom;
        int add_pixel;
        Bytes expected;
    } cases[] = {
        {"grey 1.5", {10, 20, 30, 40}, 1, 1.5f, 0, {10, 20, 25, 30, 40, 40}},
        {"grey 3.0", {0, 90}, 1, 3.0f, 0, {0, 30, 60, 90, 90, 90}},
        {"grey 2.0, one pixel short",
         {10, 20, 30, 40},
         1,
         2.0f,
         -1,
         {10, 15, 20, 25, 30, 35, 35, 37, 40, 40}},
        {"grey 2.0, three short", {0, 90}, 1, 2.0f, -3, {0, 45, 30, 37, 45, 52, 60, 75, 90, 90}},
        // Four or more short: the last device pixel repeats to the end.
        {"grey 2.0, five short",
         {10, 20, 30, 40},
         1,
         2.0f,
         -5,
         {10, 15, 20, 25, 30, 35, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
        {"colour 2.0",
         {10, 20, 30, 20, 40, 60},
         3,
         2.0f,
         0,
         {10, 20, 30, 15, 30, 45, 20, 40, 60, 20, 40, 60}},
        {"colour 2.0, two short",
         {10, 20, 30, 20, 40, 60, 30, 60, 90},
         3,
         2.0f,
         -2,
         {10, 20, 30, 15, 30, 45, 20, 40, 60, 25, 50, 75, 25, 50, 75,
          25, 50, 75, 25, 50, 75, 27, 55, 82, 30, 60, 90, 30, 60, 90}},
        {"colour 2.0, four short",
         {10, 20, 30, 20, 40, 60},
         3,
         2.0f,
         -4,
         {10, 20, 30, 15, 30, 45, 20, 40, 60, 20, 40, 60, 20, 40, 60, 20, 40, 60,
          20, 40, 60, 20, 40, 60, 20, 40, 60, 20, 40, 60, 20, 40, 60, 20, 40, 60}},
    };
    for (const Case& c : cases) {
        // The output width comes from the expected row, so a case must list the complete row
        // including the part made up for missing pixels.
        EXPECT_EQ(widen(c.device, c.pixel_bytes, c.zoom, c.add_pixel,
                        static_cast<uint32_t>(c.expected.size())),
                  c.expected)
            << c.name;
    }
}

TEST_F(ScaleUp, BlackWhiteInterpolatesDarkness) {
    // Between a dark and a light pixel at c = 3: darkness 2 * 3/4, 2 * 2/4
    // and 2 * 1/4 give 127, 127 and 128 at threshold 128.
    const Bytes out = widen({0, 255}, 1, 4.0f, 0, 8, true);
    // An inserted byte is the threshold less its darkness: 1.5 and 1 both truncate to 1 and give
    // 127, 0.5 gives 128. After the last light pixel there is no darkness, so 128 repeats.
    EXPECT_EQ(out, (Bytes{0, 127, 127, 128, 255, 128, 128, 128}));
    Bytes packed(1, 0);
    GrayToBW(out.data(), packed.data(), 8, 0, kDefaultBwThreshold);
    // Bytes below the threshold set a bit, leftmost pixel first. 0, 127 and 127 are black and 128
    // is not, hence 1110 0000.
    EXPECT_EQ(packed[0], 0xE0);
}

TEST_F(ScaleUp, BlackWhiteAtThresholdOneKeepsInsertedDarkPixelsBlack) {
    // Darkness 2 against a threshold of 1 must not wrap round to a white
    // 255: a pixel inserted between two dark ones packs black.
    geometry(2, 0, 4.0f);
    handle.scan.page.plan.dev_pixel_bytes = 1;
    handle.scan.page.plan.to_bw = 1;
    // The threshold is changed in this copy of the geometry; the handle keeps its own.
    RowGeometry g = row_geometry(handle);
    g.threshold = 1;
    ASSERT_EQ(FillInsertTable(tables, g), 1);
    const Bytes device{0, 0};
    // Five bytes are the first pixel, its three inserted ones and the second pixel, so the row
    // stops before the pixels inserted after the last.
    Bytes out(5, 0xEE);
    ASSERT_EQ(ScaleUP_a_row(tables, g, device.data(), out.data(), 5), 0);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0}));
}

TEST_F(ScaleUp, NeverLeavesStaleBytesAtTheEnd) {
    // The log is checked as well, because the row is completed and the call still returns 0; the
    // messages alone tell that the width did not fit.
    test::LogCapture log;
    // A row the table cannot widen far enough: the end repeats the last pixel.
    EXPECT_EQ(widen({10, 20}, 1, 2.0f, 0, 7), (Bytes{10, 15, 20, 20, 20, 20, 20}));
    EXPECT_TRUE(log.contains("Error happen! add pixel should be less than zero if reach here\n"));
    EXPECT_TRUE(log.contains("J: 6,  width: 7 -- Out of Memory or Need adding pixels\n"));
}

TEST_F(ScaleUp, MissingOutputRowIsReported) {
    geometry(2, 4, 2.0f);
    handle.scan.page.plan.dev_pixel_bytes = 1;
    ASSERT_EQ(FillInsertTable(tables, row_geometry(handle)), 1);
    const uint8_t row[2] = {1, 2};
    // A null output row is answered with code 10 before anything is written.
    EXPECT_EQ(ScaleUP_a_row(tables, row_geometry(handle), row, nullptr, 4), 10);
}

class InsertLines : public Scaling {
  protected:
    // Image lines 0 .. 4 of width bytes; line 0 is P, line 1 the row just
    // written (Q).
    void rows(const Bytes& p, const Bytes& q, bool bw) {
        // Five lines hold the two given rows and at most three inserted ones, so tests using this
        // helper must not ask for more.
        image.assign(5, Bytes(p.size(), 0xEE));
        image[0] = p;
        image[1] = q;
        // Collected after the assignments above, which may replace a line's buffer.
        for (size_t k = 0; k < 5; ++k) pointers[k] = image[k].data();
        handle.scan.page.image_lines = pointers;
        handle.scan.page.plan.bytes_per_row = static_cast<uint32_t>(p.size());
        handle.scan.page.plan.to_bw = bw ? 1 : 0;
    }
    std::vector<Bytes> image;
    // A member rather than a local of rows(), since the handle keeps its address and insert_lines
    // reads it later.
    uint8_t* pointers[5] = {};
};

TEST_F(InsertLines, GreyLinesAreWeightedBetweenTheRows) {
    rows({0, 100, 30}, {100, 200, 30}, false);
    EXPECT_EQ(insert_lines(handle.scan.page.image_lines, handle.scan.page.plan.bytes_per_row,
                           handle.scan.page.plan.to_bw != 0, 1, 3),
              0);
    EXPECT_EQ(image[1], (Bytes{25, 125, 30}));
    EXPECT_EQ(image[2], (Bytes{50, 150, 30}));
    EXPECT_EQ(image[3], (Bytes{75, 175, 30}));
    EXPECT_EQ(image[4], (Bytes{100, 200, 30}));

    rows({0, 90}, {90, 0}, false);
    insert_lines(handle.scan.page.image_lines, handle.scan.page.plan.bytes_per_row,
                 handle.scan.page.plan.to_bw != 0, 1,
                 2);  // weights 2/3, 1/3 and 1/3, 2/3
    EXPECT_EQ(image[1], (Bytes{30, 60}));
    EXPECT_EQ(image[2], (Bytes{60, 30}));
    EXPECT_EQ(image[3], (Bytes{90, 0}));
}

TEST_F(InsertLines, EveryCountAndByteValueIsWeightedExactly) {
    Bytes p(256), q(256);
    for (int v = 0; v < 256; ++v) {
        p[v] = static_cast<uint8_t>(v);
        // 97 is odd, so the products run through all 256 byte values once, and q pairs each value
        // of p with a different partner.
        q[v] = static_cast<uint8_t>((v * 97 + 255) % 256);
    }
    for (int n = 1; n <= 20; ++n) {
        std::vector<Bytes> lines(static_cast<size_t>(n) + 2, Bytes(256, 0));
        lines[0] = p;
        lines[1] = q;
        std::vector<uint8_t*> at;
        for (Bytes& line : lines) at.push_back(line.data());
        handle.scan.page.image_lines = at.data();
        handle.scan.page.plan.bytes_per_row = 256;
        handle.scan.page.plan.to_bw = 0;
        insert_lines(handle.scan.page.image_lines, handle.scan.page.plan.bytes_per_row,
                     handle.scan.page.plan.to_bw != 0, 1, n);
        for (int t = 0; t < n; ++t) {
            for (int v = 0; v < 256; ++v) {
                // Both products are summed before the single truncating division. For n = 1, p = 0
                // and q = 255 that is 255 / 2 = 127; a fast version has to match this exactly, not
                // merely within one.
                ASSERT_EQ(lines[1 + t][v], ((n - t) * p[v] + (t + 1) * q[v]) / (n + 1))
                    << "n " << n << " t " << t << " byte " << v;
            }
        }
        EXPECT_EQ(lines[1 + n], q);
    }
}

TEST_F(InsertLines, BlackWhiteLinesTakeDifferingBitsInTurn) {
    // Bit 7 agrees (black), bit 6 only Q, bit 5 only P.
    rows({0xA0}, {0xC0}, true);
    insert_lines(handle.scan.page.image_lines, handle.scan.page.plan.bytes_per_row,
                 handle.scan.page.plan.to_bw != 0, 1, 3);
    // The first line repeats P, the middle one sets the bits of either row (0xA0 | 0xC0 = 0xE0),
    // and the third already equals Q.
    EXPECT_EQ(image[1][0], 0xA0);
    EXPECT_EQ(image[2][0], 0xE0);
    EXPECT_EQ(image[3][0], 0xC0);
    EXPECT_EQ(image[4][0], 0xC0);

    rows({0xF0}, {0x0F}, true);
    insert_lines(handle.scan.page.image_lines, handle.scan.page.plan.bytes_per_row,
                 handle.scan.page.plan.to_bw != 0, 1,
                 1);  // the middle line is the first
    // A single inserted line takes the bits of both rows, 0xF0 | 0x0F.
    EXPECT_EQ(image[1][0], 0xFF);
    EXPECT_EQ(image[2][0], 0x0F);
}

TEST_F(InsertLines, NothingToInsertOnlyWarns) {
    rows({1}, {2}, false);
    test::LogCapture log;
    EXPECT_EQ(insert_lines(handle.scan.page.image_lines, handle.scan.page.plan.bytes_per_row,
                           handle.scan.page.plan.to_bw != 0, 1, 0),
              0);
    EXPECT_TRUE(log.contains("insert 0 line\n"));
    EXPECT_EQ(image[1], Bytes{2});
    EXPECT_EQ(image[2], Bytes{0xEE});
}

}  // namespace
