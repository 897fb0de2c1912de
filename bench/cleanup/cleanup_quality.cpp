// velmo-cleanup-quality: the clean-up's results on its fixed test set, as
// one JSON object of the figures bench/run reports: remaining skew, pages
// turned that should not be, the paper edge's error on black and white
// backing, print cut by a crop, sides skipped or kept wrongly, pages turned
// to a wrong orientation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "backend/cleanup/page_cleanup.h"
#include "tools/cleanup-pages/page_set.h"

namespace {

using namespace velmo::cleanup;
namespace pages = velmo::cleanup_pages;
using pages::PageClass;

bool any_of(PageClass kind, std::initializer_list<PageClass> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Running totals over the whole page set, filled by judge. The two edge figures are maxima that
// start at 0, so 0 is also what a backing reports when no page on it had an edge to measure.
struct Figures {
    std::vector<double> residuals;
    int false_rotations = 0;
    double edge_black_mm = 0, edge_white_mm = 0;
    int content_cut = 0, skip_false = 0, skip_missed = 0, upright_wrong = 0;
};

// Compares the crop box with the page's true ink and paper boxes. An uncropped side counts as a
// box over the whole image, so a crop that was not made still gets an edge error.
void crop_figures(const pages::Truth& t, const CleanupOutcome& o, uint32_t width, uint32_t height,
                  Figures& f) {
    const uint32_t x0 = o.cropped ? o.crop_x : 0, y0 = o.cropped ? o.crop_y : 0;
    const uint32_t x1 = o.cropped ? x0 + o.crop_width : width;
    const uint32_t y1 = o.cropped ? y0 + o.crop_height : height;
    // The far edges are exclusive: a crop from 10 with width 100 ends at 110, which holds ink from
    // 20 with width 90 but cuts ink with width 91. An ink width of 0 skips the test.
    if (t.ink.width > 0 && (x0 > t.ink.x || y0 > t.ink.y || x1 < t.ink.x + t.ink.width ||
                            y1 < t.ink.y + t.ink.height)) {
        ++f.content_cut;
    }
    if (!t.has_paper_edge) return;
    const double errors[] = {std::fabs(double(x0) - t.paper.x), std::fabs(double(y0) - t.paper.y),
                             std::fabs(double(x1) - (t.paper.x + t.paper.width)),
                             std::fabs(double(y1) - (t.paper.y + t.paper.height))};
    double& worst = t.kind == PageClass::white_backing ? f.edge_white_mm : f.edge_black_mm;
    // Pixels become millimetres by the page's own resolution: 6 pixels at 300 dpi are 0.508 mm.
    for (double e : errors) worst = std::max(worst, e * 25.4 / t.dpi);
}

// Each check runs one clean-up step alone on a fresh copy of the side, so no step's result leaks
// into another's figure.
void judge(const pages::Truth& t, const pages::Page& page, Figures& f) {
    const auto original = pages::as_side<SideImage>(page.image);
    if (any_of(t.kind, {PageClass::skewed, PageClass::straight, PageClass::photo, PageClass::blank,
                        PageClass::show_through, PageClass::document})) {
        SideImage side = original;
        const CleanupOutcome o = clean_side_measured(side, CleanupSettings{.deskew = true}, true);
        if (t.kind == PageClass::skewed) {
            // The correction has the opposite sign to the skew, so the sum is what remains: 2.0
            // degrees turned by -1.9 leaves 0.1.
            f.residuals.push_back(std::fabs(t.skew_degrees + o.rotated_degrees));
        } else if (std::fabs(o.rotated_degrees) > 0.5) {
            ++f.false_rotations;
        }
    }
    if (t.kind != PageClass::skewed && t.kind != PageClass::blank) {
        SideImage side = original;
        const CleanupOutcome o = clean_side_measured(side, CleanupSettings{.crop = true}, true);
        crop_figures(t, o, original.width, original.height, f);
    }
    if (t.kind != PageClass::specked && t.kind != PageClass::upside_down &&
        t.kind != PageClass::sideways && t.kind != PageClass::skewed) {
        SideImage side = original;
        const CleanupOutcome o = clean_side_measured(
            side, CleanupSettings{.skip_percent = office_paper_skip_percent}, true);
        const bool skipped = o.verdict == SideVerdict::skip;
        f.skip_false += skipped && !t.blank;
        f.skip_missed += !skipped && t.blank;
    }
    if (t.kind != PageClass::skewed && t.kind != PageClass::specked) {
        SideImage side = original;
        const CleanupOutcome o = clean_side_measured(side, CleanupSettings{.rotate = true}, true);
        // Only a turn that was made can be wrong: with 2 turns needed, 1 counts and 0 does not.
        f.upright_wrong += o.quarter_turns != 0 && o.quarter_turns != t.turns_to_upright;
    }
}

}  // namespace

int main() {
    Figures f;
    for (const pages::Truth& listed : pages::list_pages()) {
        const pages::Page page = pages::render(listed);
        judge(page.truth, page, f);
    }
    std::sort(f.residuals.begin(), f.residuals.end());
    // Nearest-rank percentile, which needs the sorted order: 30 residuals give rank ceil(28.5) =
    // 29, index 28. Residuals are absolute values, so -1 can only mean that there were none.
    const double p95 = f.residuals.empty()
                           ? -1.0
                           : f.residuals[static_cast<size_t>(std::ceil(
                                             0.95 * static_cast<double>(f.residuals.size()))) -
                                         1];
    std::printf(
        "{\"cleanup_deskew_residual_p95_deg\": %.4f, \"cleanup_deskew_false_rotations\": %d, "
        "\"cleanup_crop_edge_error_max_mm_black\": %.3f, "
        "\"cleanup_crop_edge_error_max_mm_white\": %.3f, \"cleanup_crop_content_cut\": %d, "
        "\"cleanup_skip_false\": %d, \"cleanup_skip_missed\": %d, \"cleanup_upright_wrong\": %d}\n",
        p95, f.false_rotations, f.edge_black_mm, f.edge_white_mm, f.content_cut, f.skip_false,
        f.skip_missed, f.upright_wrong);
    // The exit status does not depend on the figures; a caller has to read them from the JSON.
    return 0;
}
