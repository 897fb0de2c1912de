// Which side of which sheet each page of the feeder and the glass is, and
// how it leaves the scanner: the sides of a document given upright, backs
// turned by the sheets' layout, a glass scan that leaves the feeder's
// order alone, and what the end of a job does to a sheet half read.
#include <gtest/gtest.h>

#include "tests/vscan/session_fixture.h"

namespace velmo::vscan::test {
namespace {

// Sheet n (from 0) of the document: its front is the two grey pixels
// 10n+1, 10n+2 (left, right), its back 10n+3, 10n+4, each upright.
std::shared_ptr<const PageImages> document(uint32_t sheets) {
    std::vector<RgbImage> images;
    std::vector<PageImages::Sheet> layout;
    for (uint32_t n = 0; n < sheets; ++n) {
        for (uint8_t first : {uint8_t(10 * n + 1), uint8_t(10 * n + 3)}) {
            RgbImage image;
            image.width = 2;
            image.height = 1;
            image.rgb = {
                first, first, first, uint8_t(first + 1), uint8_t(first + 1), uint8_t(first + 1)};
            images.push_back(image);
        }
        layout.push_back({2 * n, 2 * n + 1});
    }
    return std::make_shared<const PageImages>(std::move(images), std::move(layout));
}

enum class Op { page, cancelled_page, close_job };
struct Step {
    Op op;
    uint8_t source;  // PaperSource of the page
    Bytes sent;      // the page's bytes (page only)
};

constexpr uint8_t kGlass = kPaperFlatbed, kSimplex = kPaperAdf, kDuplex = kPaperArdf;

TEST_F(SessionTest, SidesOfSheetsAsTheFeederDeliversThem) {
    struct Case {
        const char* what;
        DuplexLayout layout;
        std::vector<Step> steps;
    } cases[] = {
        {"top to top: backs come out upside down",
         DuplexLayout::top_to_top,
         {{Op::page, kDuplex, {1, 2}},
          {Op::page, kDuplex, {4, 3}},
          {Op::page, kDuplex, {11, 12}},
          {Op::page, kDuplex, {14, 13}}}},
        {"top to bottom: backs come out upright",
         DuplexLayout::top_to_bottom,
         {{Op::page, kDuplex, {1, 2}},
          {Op::page, kDuplex, {3, 4}},
          {Op::page, kDuplex, {11, 12}},
          {Op::page, kDuplex, {13, 14}}}},
        {"a glass scan first, and between the sides, shifts nothing",
         DuplexLayout::top_to_top,
         {{Op::page, kGlass, {1, 2}},
          {Op::page, kDuplex, {1, 2}},
          {Op::page, kGlass, {11, 12}},
          {Op::page, kDuplex, {4, 3}},
          {Op::page, kDuplex, {11, 12}}}},
        {"the job's close ejects a sheet whose back was not scanned",
         DuplexLayout::top_to_top,
         {{Op::page, kDuplex, {1, 2}},
          {Op::close_job, 0, {}},
          {Op::page, kDuplex, {11, 12}},
          {Op::page, kDuplex, {14, 13}}}},
        {"a cancelled front keeps its back for the job's next page",
         DuplexLayout::top_to_top,
         {{Op::cancelled_page, kDuplex, {}},
          {Op::page, kDuplex, {4, 3}},
          {Op::page, kDuplex, {11, 12}}}},
        {"a simplex page ejects a sheet half read",
         DuplexLayout::top_to_top,
         {{Op::page, kDuplex, {1, 2}},
          {Op::page, kSimplex, {11, 12}},
          {Op::page, kDuplex, {21, 22}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerConfig config;
        config.sheets = 3;
        config.page_images = document(3);
        config.duplex_layout = c.layout;
        make(config);
        JobId job = request_job();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            ScanParams params = small_area(1, 2, 1, step.source);
            switch (step.op) {
                case Op::page:
                    EXPECT_EQ(scan_page(job, params), step.sent);
                    break;
                case Op::cancelled_page:
                    start_page(job, params);
                    send(packet(CommandCode::Set_Cancel_scan, job));
                    read_all();
                    break;
                case Op::close_job:
                    send(packet(CommandCode::Set_Close_job, job));
                    job = request_job();
                    break;
            }
        }
    }
    EXPECT_TRUE(log_has(R"("event":"sheet_ejected","sheet":1,"reason":"simplex page")"));
    EXPECT_TRUE(log_has(R"("event":"page_start","page":2,"bytes":2,"sheet":3,"side":"front")"));
}

// The last sheet half read counts as paper in the feeder until the job
// that fed it closes; then the feeder is empty.
TEST_F(SessionTest, EjectedLastSheetLeavesTheFeederEmpty) {
    ScannerConfig config;
    config.sheets = 1;
    make(config);
    JobId job = request_job();
    EXPECT_EQ(scan_page(job, small_area(1, 2, 1, kDuplex)).size(), 2u);
    EXPECT_EQ(status().ADFPaperExistence, 1);
    send(packet(CommandCode::Set_Close_job, job));
    EXPECT_TRUE(log_has(R"("event":"sheet_ejected","sheet":1,"reason":"close job")"));
    EXPECT_EQ(status().ADFPaperExistence, 0);
    job = request_job();
    EXPECT_TRUE(scan_page(job, small_area(1, 2, 1, kDuplex)).empty());
    EXPECT_TRUE(log_has(R"("event":"no_page","reason":"no paper")"));
}

}  // namespace
}  // namespace velmo::vscan::test
