// The table-driven scaling stages give the bytes of the plain per-column
// loops: for the zooms of the resolution list, every pixel kind, short and
// long device rows, odd widths and several thresholds, on seeded random rows
// and rows that sit at the edges (all black, all white, the threshold).
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "backend/imaging/color_match.h"
#include "backend/imaging/gamma_table.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/scale_plans.h"
#include "backend/imaging/scaling.h"
#include "backend/imaging/scaling_reference.h"

namespace {

using namespace velmo;
using Bytes = std::vector<uint8_t>;

// Requested over device resolution, as the geometry computes it.
float zoom_of(int requested, int device) {
    // Both operands are converted first; dividing the integers would turn every reduction, such as
    // 100 / 300, into 0.
    return static_cast<float>(requested) / static_cast<float>(device);
}
// From these come the drop patterns: 0.5 drops every second column, 0.25 three of four, and 500
// from 600 one of six.
const float kDownZooms[] = {zoom_of(100, 300), zoom_of(150, 300), zoom_of(200, 300),
                            zoom_of(500, 600), 0.25f};
// 400 from 300 is the list's; whole zooms and 2.5 make several pixels per
// column and the larger divisors.
const float kUpZooms[] = {zoom_of(400, 300), 2.0f, 2.5f, 3.0f, 1.1f};
// Sizes on and beside multiples of 16 vary how many columns remain after whole vector blocks; 1, 2
// and 3 are rows that may not fill a block at all.
const uint32_t kWidths[] = {1, 2, 3, 5, 16, 17, 31, 48, 101, 333, 2551};
// 0 and 255 are the ends of the byte range, and 1 is where subtracting a darkness from the
// threshold can run below zero.
const uint8_t kThresholds[] = {0, 1, 128, 200, 255};

// Rows of n bytes: random, and the edge rows.
std::vector<Bytes> rows_of(uint32_t n, uint32_t seed, uint8_t threshold) {
    // A fixed seed makes a failing row come back identically on the next run.
    std::mt19937 random(seed);
    std::vector<Bytes> rows;
    Bytes r(n);
    for (uint8_t& b : r) b = static_cast<uint8_t>(random());
    // push_back copies, so the same buffer can be refilled for the next pattern.
    rows.push_back(r);
    // Runs of dark and light so that groups vote every way.
    for (uint32_t k = 0; k < n; ++k) r[k] = random() % 3 == 0 ? 0 : 255;
    rows.push_back(r);
    // Bytes that are either the threshold or one below it, the two sides of the black/white
    // decision. At threshold 0 the subtraction wraps, so that row mixes 0 and 255.
    for (uint32_t k = 0; k < n; ++k) r[k] = static_cast<uint8_t>(threshold - (random() % 2));
    rows.push_back(r);
    rows.push_back(Bytes(n, 0));
    rows.push_back(Bytes(n, 255));
    return rows;
}

class ScalingPaths : public ::testing::Test {
  protected:
    // Runs before each test. Without the vector units the fast functions would themselves use the
    // plain loops and the comparison would prove nothing, so the test is skipped.
    void SetUp() override {
        if (!scale_plans::simd_supported() || !scale_plans::widen_simd_supported())
            GTEST_SKIP() << "no vector unit: the plain loops serve";
        std::mt19937 random(99);
        auto gamma = std::make_shared<GammaTable>();
        // A random table has no order, so a lookup that is left out, done twice or applied to the
        // wrong byte is likely to change the result.
        for (uint8_t& g : *gamma) g = static_cast<uint8_t>(random());
        page.gamma = gamma;  // and no colour-match table: colour rows pass uncorrected
    }
    SaneLayerDevice handle;
    ScaleTables tables;
    PageTables page;
};

TEST_F(ScalingPaths, ScaleDownMatchesThePlainLoop) {
    // Pixel kinds as scaleDOWN_a_row takes them: 1 is grey, 3 is colour with three bytes per
    // pixel, 0 is grey that is voted towards black or white.
    const uint32_t kinds[] = {1, 3, 0};
    for (const float zoom : kDownZooms) {
        for (const uint32_t requested : kWidths) {
            // Requested width over zoom, rounded up unless the excess is under a tenth: 5 columns
            // at 200 / 300 need 7.5, plus 0.9 is 8.4, so 8 device columns.
            const auto device = static_cast<uint32_t>(
                static_cast<double>(static_cast<float>(requested) / zoom) + 0.9);
            // Both widths go in before the table is built, because their difference caps the
            // number of marks.
            handle.scan.page.plan.dev_params.WidthPixels = device;
            handle.scan.page.plan.scanparams.WidthPixels = requested;
            handle.scan.page.plan.x_zoom = handle.scan.page.plan.y_zoom = zoom;
            ASSERT_EQ(FillDeleteTable(tables, row_geometry(handle)), 1);
            for (const uint32_t kind : kinds) {
                // The row length is in bytes, whereas drop counts columns for every kind.
                const uint32_t length = device * (kind == 3 ? 3 : 1);
                // The usual count, and counts the marks cannot (or more
                // than) meet.
                for (const uint32_t drop : {device - requested, device - requested + 1,
                                            device - requested - (requested > 1 ? 1 : 0), 0u}) {
                    for (const uint8_t threshold : kThresholds) {
                        // The threshold matters to the black/white vote alone, so the other kinds
                        // run once, at 128.
                        if (kind != 0 && threshold != 128) continue;
                        handle.scan.bw_threshold = threshold;
                        for (const Bytes& row : rows_of(length, device + drop, threshold)) {
                            // The function compacts in place, so each version needs its own copy
                            // of the row.
                            Bytes fast = row, plain = row;
                            scaleDOWN_a_row(tables, page, threshold, fast.data(), length, drop,
                                            kind);
                            scaleDOWN_a_row_reference(tables, page, threshold, plain.data(), length,
                                                      drop, kind);
                            // The whole row is compared, not just the kept part: the fast path
                            // must also leave the bytes behind the compacted columns as the plain
                            // loop leaves them.
                            ASSERT_EQ(fast, plain)
                                << "zoom " << zoom << " width " << requested << " kind " << kind
                                << " drop " << drop << " threshold " << int(threshold);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(ScalingPaths, ScaleUpMatchesThePlainLoop) {
    struct Kind {
        uint32_t pixel_bytes;
        bool bw;
    } kinds[] = {{1, false}, {3, false}, {1, true}};
    for (const float zoom : kUpZooms) {
        for (const uint32_t device : kWidths) {
            handle.scan.page.plan.dev_params.WidthPixels = device;
            handle.scan.page.plan.x_zoom = handle.scan.page.plan.y_zoom = zoom;
            // The insert table depends on device width and zoom, so one build serves all three
            // kinds below.
            ASSERT_EQ(FillInsertTable(tables, row_geometry(handle)), 1);
            for (const Kind& kind : kinds) {
                handle.scan.page.plan.dev_pixel_bytes = kind.pixel_bytes;
                handle.scan.page.plan.to_bw = kind.bw ? 1 : 0;
                const uint32_t p = kind.pixel_bytes;
                // Negative values mean the device row is that many pixels short. The range takes
                // in the repair by interpolation, the repeat of the last pixel from four short on,
                // and rows with nothing missing.
                for (int add_pixel = -6; add_pixel <= 3; ++add_pixel) {
                    handle.scan.page.plan.add_pixel = add_pixel;
                    // The width the zoom gives, and widths around it that
                    // end inside a pixel or past the row.
                    const auto pixels = static_cast<uint32_t>(static_cast<float>(device) * zoom);
                    // The last entry is guarded because the count is unsigned; it falls to 0 for
                    // tiny rows, so an empty output row is tried as well.
                    for (const uint32_t out_pixels :
                         {pixels, pixels + 1, pixels + 7, pixels > 2 ? pixels - 2 : 0}) {
                        // For colour the extra is 2, so 4 pixels give 14 bytes and the row ends
                        // inside a pixel. For one-byte pixels both values are 0.
                        for (const uint32_t extra : {0u, p - 1}) {
                            const uint32_t out_width = out_pixels * p + extra;
                            for (const uint8_t threshold : kThresholds) {
                                if (!kind.bw && threshold != 128) continue;
                                // row_geometry is called afresh for each row below, so the
                                // threshold and add_pixel just stored in the handle reach the
                                // scaling code.
                                handle.scan.bw_threshold = threshold;
                                for (const Bytes& row :
                                     rows_of(device * p, out_width + device, threshold)) {
                                    // Sixteen marker bytes follow the requested width. They take
                                    // part in the comparison, so a vector store that runs past the
                                    // end shows up.
                                    Bytes fast(out_width + 16, 0xEE), plain = fast;
                                    ScaleUP_a_row(tables, row_geometry(handle), row.data(),
                                                  fast.data(), out_width);
                                    ScaleUP_a_row_reference(tables, row_geometry(handle),
                                                            row.data(), plain.data(), out_width);
                                    ASSERT_EQ(fast, plain)
                                        << "zoom " << zoom << " device " << device << " p " << p
                                        << " bw " << kind.bw << " add_pixel " << add_pixel
                                        << " out_width " << out_width << " threshold "
                                        << int(threshold);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(ScalingPaths, InsertLinesMatchesThePlainLoop) {
    for (const bool bw : {false, true}) {
        for (const uint32_t width : kWidths) {
            for (int n = 1; n <= 17; ++n) {
                const std::vector<Bytes> edges = rows_of(width, width + n, 128);
                // Room for the row above, the n inserted lines and the row below, which starts at
                // index 1 and ends at n + 1.
                std::vector<Bytes> fast(static_cast<size_t>(n) + 2, Bytes(width, 0xEE));
                fast[0] = edges[0];
                // Cycles through the five patterns; when n is a multiple of 5 both rows are the
                // same, and the blend must reproduce it.
                fast[1] = edges[n % edges.size()];
                std::vector<Bytes> plain = fast;
                std::vector<uint8_t*> fast_at, plain_at;
                // The addresses are taken only once both sets of rows are complete, since copying
                // or growing a vector would give other buffers.
                for (size_t k = 0; k < fast.size(); ++k) {
                    fast_at.push_back(fast[k].data());
                    plain_at.push_back(plain[k].data());
                }
                handle.scan.page.plan.bytes_per_row = width;
                handle.scan.page.plan.to_bw = bw ? 1 : 0;
                handle.scan.page.image_lines = fast_at.data();
                insert_lines(handle.scan.page.image_lines, handle.scan.page.plan.bytes_per_row,
                             handle.scan.page.plan.to_bw != 0, 1, n);
                handle.scan.page.image_lines = plain_at.data();
                insert_lines_reference(handle.scan.page.image_lines,
                                       handle.scan.page.plan.bytes_per_row,
                                       handle.scan.page.plan.to_bw != 0, 1, n);
                // The rows die at the end of this pass, so the handle must not keep pointing at
                // them.
                handle.scan.page.image_lines = nullptr;
                ASSERT_EQ(fast, plain) << "bw " << bw << " width " << width << " n " << n;
            }
        }
    }
}

// A table put in place by other means than the builder is not served by
// the layouts of the one before it.
TEST_F(ScalingPaths, ReplacedTableIsNotServedByTheOldLayouts) {
    handle.scan.page.plan.dev_params.WidthPixels = 64;
    handle.scan.page.plan.scanparams.WidthPixels = 32;
    handle.scan.page.plan.x_zoom = 0.5f;
    // Marks every odd column and leaves behind any layouts prepared for that pattern.
    ASSERT_EQ(FillDeleteTable(tables, row_geometry(handle)), 1);
    std::unique_ptr<uint8_t[]> other(new uint8_t[64]());
    for (int k = 0; k < 32; ++k) other[k] = 1;  // drop the left half instead
    // Swaps the table behind the builder's back. Layouts kept from the build would still select 0,
    // 2, 4 and so on.
    tables.delete_table = std::move(other);
    Bytes row(64);
    std::iota(row.begin(), row.end(), 0);
    // Without a gamma table the bytes pass through uncorrected, so each value still names the
    // column it came from.
    page.gamma = nullptr;
    scaleDOWN_a_row(tables, page, 128, row.data(), 64, 32, 1);
    Bytes right(32);
    std::iota(right.begin(), right.end(), 32);
    EXPECT_EQ(Bytes(row.begin(), row.begin() + 32), right);
}

}  // namespace
