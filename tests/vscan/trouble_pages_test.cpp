// The pages with a feeder's trouble: the list is parsed strictly, and each
// kind has the property a clean-up test relies on.
#include "tools/virtual-scanner/core/trouble_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using velmo::vscan::make_trouble_pages;
using velmo::vscan::PageImages;
using Grey = std::vector<std::vector<uint8_t>>;

constexpr uint32_t kWidth = 850, kHeight = 1100;

// Page `page` of the list in grey at the generator's own size, row by row.
Grey page_of(const std::string& list, uint32_t page, uint32_t width = kWidth,
             uint32_t height = kHeight) {
    std::shared_ptr<const PageImages> images;
    auto error = make_trouble_pages(list, &images);
    EXPECT_FALSE(error) << *error;
    Grey rows(height, std::vector<uint8_t>(width));
    if (!images) return rows;
    // The list's page `page` is the front or back of sheet page / 2.
    velmo::vscan::PageSide side;
    side.path = velmo::vscan::PagePath::feeder;
    side.number = page / 2;
    side.back = page % 2 == 1;
    for (uint32_t y = 0; y < height; ++y) images->line(side, y, height, width, 1, rows[y].data());
    return rows;
}

// Per cent of the pixels darker than 128, leaving out a twentieth at each edge.
double ink_percent(const Grey& rows) {
    const std::size_t height = rows.size(), width = rows[0].size();
    std::size_t ink = 0, counted = 0;
    for (std::size_t y = height / 20; y < height - height / 20; ++y) {
        for (std::size_t x = width / 20; x < width - width / 20; ++x, ++counted)
            ink += rows[y][x] < 128 ? 1 : 0;
    }
    return 100.0 * static_cast<double>(ink) / static_cast<double>(counted);
}

TEST(TroublePages, ABadListIsRefusedByName) {
    for (const char* list : {"bogus", "text,,blank", "skew:", "skew:x", "skew:46", "skew:-50", "",
                             "black-backing:", "black-backing:x", "white-backing:46",
                             "black-backing3", "black-backing:3:4"}) {
        std::shared_ptr<const PageImages> images;
        auto error = make_trouble_pages(list, &images);
        ASSERT_TRUE(error) << list;
        EXPECT_FALSE(images) << list;
    }
    std::shared_ptr<const PageImages> images;
    auto error = make_trouble_pages("text,bogus", &images);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("\"bogus\""), std::string::npos) << *error;
}

// Blank sides hold next to no ink, near-blank ones a little, text pages a
// lot: what a blank-side judgement is measured against.
TEST(TroublePages, InkOfBlankNearBlankAndTextPages) {
    struct Case {
        const char* list;
        uint32_t page;
        double min, max;
    } cases[] = {
        {"blank", 0, 0.0, 0.1},
        {"near-blank", 0, 0.3, 2.0},             // one line of text
        {"text,near-blank", 1, 0.05, 2.0},       // a signature
        {"text,text,near-blank", 2, 0.01, 2.0},  // a page number
        {"text", 0, 5.0, 40.0},
        {"specks", 0, 5.0, 40.0},
    };
    for (const auto& c : cases) {
        const double ink = ink_percent(page_of(c.list, c.page));
        EXPECT_GE(ink, c.min) << c.list;
        EXPECT_LE(ink, c.max) << c.list;
    }
    // Show-through is faint: no more ink than the dust of a blank side.
    EXPECT_LT(ink_percent(page_of("text,text,text,near-blank", 3)), 0.01);
}

TEST(TroublePages, TurnedPagesAreTheTextPageTurned) {
    const Grey text = page_of("text", 0);
    EXPECT_EQ(page_of("skew:0", 0), text);  // no turn, and the same text at the same place
    EXPECT_NE(page_of("skew:3.5", 0), text);
    const Grey upside_down = page_of("upside-down", 0);
    const Grey sideways = page_of("sideways", 0, kHeight, kWidth);
    for (uint32_t y : {0u, 95u, 160u, 700u, 1099u}) {
        for (uint32_t x : {0u, 100u, 300u, 849u}) {
            EXPECT_EQ(upside_down[kHeight - 1 - y][kWidth - 1 - x], text[y][x]) << x << "," << y;
            EXPECT_EQ(sideways[x][kHeight - 1 - y], text[y][x]) << x << "," << y;
        }
    }
}

// The backing shows around a narrower page: dark all round on black; on
// white only the shadow along the right and lower edge tells the paper.
TEST(TroublePages, NarrowerPagesShowTheirBacking) {
    const Grey black = page_of("black-backing", 0);
    const Grey white = page_of("white-backing", 0);
    for (uint32_t y : {0u, 29u, 1070u, 1099u}) EXPECT_LT(black[y][425], 40) << y;
    for (uint32_t x : {0u, 39u, 810u, 849u}) EXPECT_LT(black[550][x], 40) << x;
    EXPECT_GT(black[550][45], 200);    // paper just inside the edge
    EXPECT_GT(white[550][20], 225);    // backing
    EXPECT_GT(white[550][45], 225);    // paper
    EXPECT_LT(white[550][811], 215);   // the shadow at the right edge
    EXPECT_LT(white[1071][425], 215);  // and at the lower edge
}

// A narrower page pulled in at an angle: the paper's top edge slopes down
// to the right (a clockwise turn), and the backing shows at every corner.
TEST(TroublePages, ATurnedNarrowerPageSlopesOnItsBacking) {
    EXPECT_EQ(page_of("black-backing:0", 0), page_of("black-backing", 0));
    EXPECT_EQ(page_of("white-backing:0", 0), page_of("white-backing", 0));
    const Grey page = page_of("black-backing:4.5", 0);
    auto top_edge = [&](uint32_t x) {
        uint32_t y = 0;
        while (y < kHeight && page[y][x] < 128) ++y;
        return y;
    };
    const double slope = (static_cast<double>(top_edge(700)) - top_edge(150)) / 550.0;
    EXPECT_NEAR(slope, 0.0787, 0.01);  // tan 4.5 degrees
    for (auto [x, y] :
         {std::pair{0u, 0u}, {kWidth - 1, 0u}, {0u, kHeight - 1}, {kWidth - 1, kHeight - 1}})
        EXPECT_LT(page[y][x], 40) << x << "," << y;
}

TEST(TroublePages, TheSamePagesOnEveryRun) {
    const char* list = "text,blank,near-blank,specks,skew:-7";
    for (uint32_t page = 0; page < 5; ++page)
        EXPECT_EQ(page_of(list, page), page_of(list, page)) << page;
}

}  // namespace
