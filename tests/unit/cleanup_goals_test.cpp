// The document clean-up against its fixed test set: every goal of the
// clean-up, held pass or fail over the pages of the kinds it concerns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <sstream>

#include "backend/cleanup/page_cleanup.h"
#include "tools/cleanup-pages/page_files.h"

namespace {

using namespace velmo::cleanup;
namespace pages = velmo::cleanup_pages;
using pages::PageClass;

const std::vector<pages::Truth>& truths() {
    static const std::vector<pages::Truth> all = pages::read_truths(VELMO_CLEANUP_PAGES_DIR);
    return all;
}

SideImage side_of(const pages::Truth& truth, bool clean = false) {
    return pages::as_side<SideImage>(pages::read_page(VELMO_CLEANUP_PAGES_DIR, truth, clean));
}

// Runs fn on every page of the given classes.
void for_pages(std::initializer_list<PageClass> kinds,
               const std::function<void(const pages::Truth&)>& fn) {
    ASSERT_FALSE(truths().empty()) << "no test set in " << VELMO_CLEANUP_PAGES_DIR;
    for (const pages::Truth& truth : truths()) {
        if (std::find(kinds.begin(), kinds.end(), truth.kind) == kinds.end()) continue;
        SCOPED_TRACE(truth.name + " at " + std::to_string(truth.dpi) + " dpi");
        fn(truth);
    }
}

// One step at a time, as the goals of each step are judged alone.
constexpr CleanupSettings only_deskew{.deskew = true};
constexpr CleanupSettings only_crop{.crop = true};
constexpr CleanupSettings only_skip{.skip_percent = office_paper_skip_percent};
constexpr CleanupSettings only_upright{.rotate = true};

CleanupSettings everything() {
    CleanupSettings s;
    s.deskew = s.crop = s.rotate = true;
    s.despeck = 2;
    s.skip_percent = office_paper_skip_percent;
    return s;
}

bool is_receipt(const pages::Truth& t) {
    return t.kind == PageClass::document && t.has_paper_edge;
}

TEST(DeskewGoals, SkewedPagesComeOutStraight) {
    std::vector<double> residuals;
    std::ostringstream all;
    for_pages({PageClass::skewed}, [&](const pages::Truth& t) {
        SideImage side = side_of(t);
        const CleanupOutcome outcome = clean_side_measured(side, only_deskew, true);
        const double residual = std::fabs(t.skew_degrees + outcome.rotated_degrees);
        residuals.push_back(residual);
        // The straightened page itself reads straight: the turn went the
        // right way and by the angle found.
        const CleanupOutcome again = clean_side_measured(side, only_deskew, true);
        EXPECT_LE(std::fabs(again.rotated_degrees), 0.2);
        all << t.name << ' ' << t.skew_degrees << " -> " << residual << '\n';
    });
    ASSERT_EQ(residuals.size(), size_t{pages::pages_per_class});
    std::sort(residuals.begin(), residuals.end());
    const double p95 =
        residuals[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(residuals.size()))) - 1];
    EXPECT_LE(p95, 0.1) << all.str();
}

// Pages with nothing to straighten: never turned by more than half a
// degree, and when not turned at all, delivered byte for byte.
TEST(DeskewGoals, StraightAndUnmeasurablePagesStayAsTheyAre) {
    for_pages({PageClass::straight, PageClass::photo, PageClass::blank, PageClass::show_through,
               PageClass::document, PageClass::black_backing, PageClass::white_backing},
              [](const pages::Truth& t) {
                  const SideImage before = side_of(t);
                  SideImage side = before;
                  const CleanupOutcome outcome = clean_side_measured(side, only_deskew, true);
                  EXPECT_LE(std::fabs(outcome.rotated_degrees), 0.5);
                  // A page fed straight has nothing to correct at all.
                  if (t.kind == PageClass::straight) {
                      EXPECT_EQ(outcome.rotated_degrees, 0.0);
                  }
                  if (outcome.rotated_degrees == 0.0) {
                      EXPECT_TRUE(side.bytes == before.bytes);
                  }
              });
}

struct EdgeErrors {
    double worst_mm = 0;
    bool ink_kept = true;
};

EdgeErrors crop_errors(const pages::Truth& t, const SideImage& before, const SideImage& after,
                       const CleanupOutcome& outcome) {
    EdgeErrors e;
    const uint32_t x0 = outcome.cropped ? outcome.crop_x : 0;
    const uint32_t y0 = outcome.cropped ? outcome.crop_y : 0;
    const uint32_t x1 = outcome.cropped ? x0 + outcome.crop_width : before.width;
    const uint32_t y1 = outcome.cropped ? y0 + outcome.crop_height : before.height;
    const double mm = 25.4 / t.dpi;
    const double errors[] = {std::fabs(double(x0) - t.paper.x), std::fabs(double(y0) - t.paper.y),
                             std::fabs(double(x1) - (t.paper.x + t.paper.width)),
                             std::fabs(double(y1) - (t.paper.y + t.paper.height))};
    for (double error : errors) e.worst_mm = std::max(e.worst_mm, error * mm);
    if (t.ink.width > 0) {
        e.ink_kept = x0 <= t.ink.x && y0 <= t.ink.y && x1 >= t.ink.x + t.ink.width &&
                     y1 >= t.ink.y + t.ink.height;
    }
    // A crop only cuts: what is left is the part of the page it was.
    EXPECT_EQ(after.width, x1 - x0);
    EXPECT_EQ(after.height, y1 - y0);
    if (after.width == x1 - x0 && after.height == y1 - y0) {
        const size_t line = size_t{after.width} * after.channels;
        for (uint32_t y = 0; y < after.height; ++y) {
            const uint8_t* was =
                before.bytes.data() + ((y0 + y) * size_t{before.width} + x0) * before.channels;
            if (!std::equal(was, was + line, after.bytes.data() + y * line)) {
                ADD_FAILURE() << "line " << y << " of the crop is not the page's";
                break;
            }
        }
    }
    return e;
}

TEST(CropGoals, PaperEdgeFoundOnBlackAndWhiteBacking) {
    struct Case {
        PageClass kind;
        double tolerance_mm;
    };
    for (const Case c :
         {Case{PageClass::black_backing, 1.0}, Case{PageClass::white_backing, 2.0}}) {
        for_pages({c.kind, PageClass::document}, [&](const pages::Truth& t) {
            if (t.kind == PageClass::document &&
                !(is_receipt(t) && c.kind == PageClass::black_backing)) {
                return;
            }
            const SideImage before = side_of(t);
            SideImage side = before;
            const CleanupOutcome outcome = clean_side_measured(side, only_crop, true);
            const EdgeErrors e = crop_errors(t, before, side, outcome);
            EXPECT_TRUE(outcome.cropped);
            EXPECT_LE(e.worst_mm, c.tolerance_mm);
            EXPECT_TRUE(e.ink_kept) << "crop cut into the print";
        });
    }
}

// Pages that fill the scan: a crop would only cut paper (or print) away.
TEST(CropGoals, PagesWithoutBackingAreNotCut) {
    for_pages({PageClass::straight, PageClass::photo, PageClass::near_blank, PageClass::document,
               PageClass::specked, PageClass::upside_down, PageClass::sideways},
              [](const pages::Truth& t) {
                  if (is_receipt(t)) return;
                  const SideImage before = side_of(t);
                  SideImage side = before;
                  const CleanupOutcome outcome = clean_side_measured(side, only_crop, true);
                  EXPECT_FALSE(outcome.cropped) << outcome.crop_x << ',' << outcome.crop_y << ' '
                                                << outcome.crop_width << 'x' << outcome.crop_height;
                  EXPECT_TRUE(side.bytes == before.bytes);
              });
}

// Each side judged at the office value: skipped exactly when it is blank.
void expect_skipped_when_blank(std::initializer_list<PageClass> kinds) {
    for_pages(kinds, [](const pages::Truth& t) {
        SideImage side = side_of(t);
        const CleanupOutcome outcome = clean_side_measured(side, only_skip, true);
        EXPECT_EQ(outcome.verdict, t.blank ? SideVerdict::skip : SideVerdict::deliver)
            << "ink " << outcome.ink_percent << " %";
    });
}

TEST(SkipGoals, BlankSidesAreSkippedDustAndShowThroughIncluded) {
    expect_skipped_when_blank({PageClass::blank, PageClass::show_through});
}

TEST(SkipGoals, NearBlankSidesAreKept) {
    expect_skipped_when_blank({PageClass::near_blank});
}

TEST(SkipGoals, PrintedSidesAreKept) {
    expect_skipped_when_blank({PageClass::straight, PageClass::document, PageClass::photo,
                               PageClass::black_backing, PageClass::white_backing});
}

// The flatbed has no stack of sheets with blank backs: nothing is skipped there.
TEST(SkipGoals, FlatbedSidesAreNeverSkipped) {
    for_pages({PageClass::blank}, [](const pages::Truth& t) {
        SideImage side = side_of(t);
        EXPECT_EQ(clean_side(side, only_skip, false), SideVerdict::deliver);
    });
}

TEST(DespeckGoals, SpecksGoPrintStays) {
    for_pages({PageClass::specked}, [](const pages::Truth& t) {
        SideImage side = side_of(t);
        const SideImage clean = side_of(t, true);
        ASSERT_NE(side.bytes, clean.bytes);
        CleanupSettings settings;
        settings.despeck = static_cast<int>(t.speck_size);
        clean_side(side, settings, true);
        size_t left = 0, lost = 0;
        for (size_t i = 0; i < side.bytes.size(); ++i) {
            const bool black = side.bytes[i] < 128, was_black = clean.bytes[i] < 128;
            left += black && !was_black;
            lost += was_black && !black;
        }
        EXPECT_EQ(left, 0u) << "speck pixels left";
        EXPECT_EQ(lost, 0u) << "print pixels lost";
    });
}

TEST(UprightGoals, TurnedTextComesUprightAndNothingElseTurns) {
    for_pages({PageClass::upside_down, PageClass::sideways, PageClass::straight,
               PageClass::document, PageClass::photo, PageClass::blank, PageClass::near_blank},
              [](const pages::Truth& t) {
                  const SideImage before = side_of(t);
                  SideImage side = before;
                  const CleanupOutcome outcome = clean_side_measured(side, only_upright, true);
                  EXPECT_EQ(outcome.quarter_turns, t.turns_to_upright);
                  if (t.turns_to_upright == 0) {
                      EXPECT_TRUE(side.bytes == before.bytes);
                  }
                  if (outcome.quarter_turns % 2) {
                      EXPECT_EQ(side.width, before.height);
                      EXPECT_EQ(side.height, before.width);
                  }
              });
}

// Every step at once: nothing skipped that holds print, no print cut, no
// wrong turn.
void expect_print_kept(std::initializer_list<PageClass> kinds) {
    for_pages(kinds, [](const pages::Truth& t) {
        const SideImage before = side_of(t);
        SideImage side = before;
        const CleanupOutcome outcome = clean_side_measured(side, everything(), true);
        EXPECT_EQ(outcome.verdict, SideVerdict::deliver);
        EXPECT_EQ(outcome.quarter_turns, 0);
        EXPECT_LE(std::fabs(outcome.rotated_degrees), 0.5);
        if (outcome.cropped && outcome.rotated_degrees == 0.0 && t.ink.width > 0) {
            EXPECT_LE(outcome.crop_x, t.ink.x);
            EXPECT_LE(outcome.crop_y, t.ink.y);
            EXPECT_GE(outcome.crop_x + outcome.crop_width, t.ink.x + t.ink.width);
            EXPECT_GE(outcome.crop_y + outcome.crop_height, t.ink.y + t.ink.height);
        }
    });
}

TEST(AllCleanups, TextPagesKeepTheirPrint) {
    expect_print_kept({PageClass::straight, PageClass::document});
}

TEST(AllCleanups, NearBlankPagesKeepTheirPrint) {
    expect_print_kept({PageClass::near_blank});
}

TEST(AllCleanups, PagesOnBackingAndPhotosKeepTheirPrint) {
    expect_print_kept({PageClass::black_backing, PageClass::white_backing, PageClass::photo});
}

}  // namespace
