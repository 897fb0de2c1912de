/*
 * Checks the test chart and the fault script of the virtual scanner. The chart tests hold the line
 * generator against the per-pixel function, the row-repeat predicate against generated rows, and
 * single pixels against the features a scan test relies on. The script tests feed items and whole
 * texts to the parser, which returns an error message on failure and nothing on success, hence the
 * EXPECT_FALSE on good input.
 */
#include <gtest/gtest.h>

#include <set>

#include "tools/virtual-scanner/core/fault_script.h"
#include "tools/virtual-scanner/core/test_chart.h"

namespace velmo::vscan {
namespace {

// Rows through gradients, hairlines and grid lines, from an unaligned x over
// several tiles, on pages that shift the tiles.
TEST(TestChart, LineGeneratorMatchesTheChart) {
    for (uint32_t page : {0u, 1u, 3u})
        for (uint32_t y : {517u, 544u, 512u, 1023u, 1600u})
            for (uint32_t channels : {1u, 3u}) {
                std::vector<uint8_t> line(1700 * channels);
                // The line covers x 333 to 2032; one channel is compared with the grey value,
                // three with channels 0 to 2.
                chart_line(page, 333, y, 1700, channels, line.data());
                for (uint32_t i = 0; i < 1700; ++i) {
                    for (uint32_t c = 0; c < channels; ++c) {
                        ASSERT_EQ(line[i * channels + c],
                                  chart(page, 333 + i, y, channels == 1 ? kGrey : c))
                            << "page " << page << " x " << 333 + i << " y " << y << " channel "
                            << c;
                    }
                }
            }
}

TEST(TestChart, RowsSaidToRepeatDoRepeat) {
    std::vector<uint8_t> previous(900 * 3), row(900 * 3);
    int repeats = 0;
    for (uint32_t page : {0u, 2u}) {
        // Row 0 only serves as the first predecessor; from then on the swap after each row makes
        // it the previous one without copying.
        chart_line(page, 100, 0, 900, 3, previous.data());
        for (uint32_t y = 1; y < 1100; ++y) {
            chart_line(page, 100, y, 900, 3, row.data());
            if (chart_row_repeats(y)) {
                ++repeats;
                ASSERT_EQ(row, previous) << "page " << page << " y " << y;
            }
            previous.swap(row);
        }
    }
    // Of the 2198 rows examined over two pages, more than 1000 must be claimed as repeats, so a
    // predicate that rarely says yes cannot pass.
    EXPECT_GT(repeats, 1000);
}

// The chart must make scaling, thresholding, colour order and rotation faults
// visible: it has solid black and white, one-pixel lines, channels that
// differ, no symmetry between x and y, and pages that differ.
TEST(TestChart, HasEdgesLinesGradientsAndNoSymmetry) {
    std::set<int> values;
    for (uint32_t y = 0; y < 1024; y += 3)
        for (uint32_t x = 0; x < 1024; x += 5) values.insert(chart(0, x, y, kGrey));
    EXPECT_TRUE(values.count(0) && values.count(255) && values.count(128));
    EXPECT_GT(values.size(), 200u);  // gradients

    EXPECT_EQ(chart(0, 256, 77, kRed), 0);  // grid line
    EXPECT_NE(chart(0, 257, 77, kRed), 0);
    EXPECT_NE(chart(0, 300, 77, kRed), chart(0, 300, 77, kGreen));
    EXPECT_NE(chart(0, 300, 77, kGreen), chart(0, 300, 77, kBlue));
    // The same two coordinates swapped: a chart symmetric in x and y would give equal values here.
    EXPECT_NE(chart(0, 300, 77, kRed), chart(0, 77, 300, kRed));
    EXPECT_NE(chart(0, 300, 76, kGreen), chart(0, 300, 72, kGreen));
    EXPECT_NE(chart(0, 300, 77, kBlue), chart(1, 300, 77, kBlue));
}

TEST(FaultScript, ParsesEveryKey) {
    FaultScript s;
    // All items go into one script, so the checks below also show that later items leave the
    // fields of earlier ones alone.
    const char* items[] = {"udp_busy=3",   "udp_error=0x04", "udp_silent",   "locked",
                           "warmup=2",     "status_busy=1",  "jam=2",        "cover_open=now",
                           "empty",        "job_busy=4",     "stall=10:1.5", "drop=7",
                           "short_line=3", "rate=100000",    "keep_job",     "stream_after_cancel",
                           "udp_no_echo",  "trail=300:0.25"};
    for (const char* item : items) EXPECT_FALSE(apply_fault(s, item)) << item;
    EXPECT_EQ(s.udp_busy, 3u);
    EXPECT_EQ(s.udp_error_bits, 0x04);
    // The bare key, given without a count, is stored as -1.
    EXPECT_EQ(s.udp_silent, -1);
    EXPECT_TRUE(s.locked);
    EXPECT_FALSE(apply_fault(s, "locked=2"));
    EXPECT_EQ(s.locked_replies, 2u);
    EXPECT_EQ(s.warmup, 2u);
    EXPECT_EQ(s.status_busy, 1u);
    EXPECT_EQ(s.jam, 2);
    EXPECT_EQ(s.cover_open, kNow);
    EXPECT_EQ(s.empty, kNow);
    EXPECT_EQ(s.job_busy, 4u);
    EXPECT_TRUE(s.keep_job);
    EXPECT_EQ(s.stall_line, 10u);
    EXPECT_DOUBLE_EQ(s.stall_seconds, 1.5);
    EXPECT_EQ(s.drop_line, 7u);
    EXPECT_EQ(s.short_line, 3u);
    EXPECT_EQ(s.rate, 100000u);
    EXPECT_TRUE(s.stream_after_cancel);
    EXPECT_TRUE(s.udp_no_echo);
    EXPECT_EQ(s.trail_bytes, 300u);
    EXPECT_DOUBLE_EQ(s.trail_pause, 0.25);
    // The pause is optional for trail, while stall=5 without its seconds is rejected in the next
    // test.
    EXPECT_FALSE(apply_fault(s, "trail=7"));
    EXPECT_EQ(s.trail_bytes, 7u);
}

TEST(FaultScript, RejectsBadItemsAndKeepsTheScript) {
    for (const char* bad :
         {"nonsense=1", "udp_busy=", "udp_busy=-1", "udp_error=300", "jam=x", "stall=5",
          "stall=5:-1", "drop=1.5", "locked=x", "rate=fast", "keep_job=1", "stream_after_cancel=1",
          "udp_no_echo=1", "trail=", "trail=x", "trail=5:", "trail=5:-1"}) {
        FaultScript s;
        // A value set beforehand shows whether a rejected item touched the script; udp_busy= and
        // udp_busy=-1 aim at this very field.
        s.udp_busy = 9;
        EXPECT_TRUE(apply_fault(s, bad)) << bad;
        EXPECT_EQ(s.udp_busy, 9u) << bad;
    }
}

TEST(FaultScript, TextWithCommentsAndTheLineOfAnError) {
    FaultScript s;
    EXPECT_FALSE(apply_fault_text(s, "# a jammed feeder\n\n  jam = 1  # second page\nwarmup=2\n"));
    EXPECT_EQ(s.jam, 1);
    EXPECT_EQ(s.warmup, 2u);
    FaultScript t;
    auto error = apply_fault_text(t, "warmup=1\nbogus\n");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("line 2"), std::string::npos) << *error;
    // A text with an error leaves the script as it was: warmup=1 on the valid first line is not
    // applied.
    EXPECT_EQ(t.warmup, 0u);
}

}  // namespace
}  // namespace velmo::vscan
