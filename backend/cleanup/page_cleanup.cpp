#include "backend/cleanup/page_cleanup.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "backend/cleanup/blank_side.h"
#include "backend/cleanup/grey_view.h"
#include "backend/cleanup/leptonica_seam.h"
#include "backend/cleanup/paper_edges.h"
#include "backend/cleanup/side_rotation.h"
#include "backend/cleanup/text_orientation.h"
#include "backend/core/scan_thread.h"

namespace velmo::cleanup {
namespace {

constexpr double max_skew_degrees = 10.0;
// The search reaches a little further, as it cannot settle on the very end
// of its range; an angle found just past the end is the end itself.
constexpr double skew_search_degrees = 11.0;
constexpr double skew_end_tolerance = 0.3;
// Below this a turn would change bytes and correct nothing visible (0.15
// degrees move a Letter page's line by 0.7 mm over its width); the search
// itself reads straight pages up to a tenth of a degree off at 150 dpi.
constexpr double least_skew_degrees = 0.15;
// The skew search's peak-to-floor ratio needed to trust an angle: text
// lines and paper edges give tens; photos and blank sides give about 1.
constexpr double least_skew_confidence = 3.0;
// A side less than an inch across either way holds too little of a line
// for its angle: the search then reads a straight small area (a chart, a
// label) as turned by a fraction of a degree.
constexpr double least_skew_side_inches = 1.0;
// Orientation needs this much resolution to see the letters' shapes.
constexpr uint32_t least_upright_dpi = 150;
// Sides smaller than this have no lines, edges or letters to judge.
constexpr uint32_t least_side_pixels = 16;

bool well_formed(const SideImage& side) {
    return (side.channels == 1 || side.channels == 3) && side.width >= least_side_pixels &&
           side.height >= least_side_pixels &&
           side.bytes.size() == size_t{side.width} * side.height * side.channels;
}

uint8_t threshold_for(const SideImage& side, const GreyView& grey) {
    if (side.bw_threshold >= 0) return static_cast<uint8_t>(std::min(side.bw_threshold, 255));
    return ink_threshold(paper_level(grey, Box{0, 0, grey.width, grey.height}));
}

// The level of the scan's outer border: the backing, where it shows.
uint8_t border_level(const GreyView& grey) {
    uint64_t sum = 0;
    uint64_t n = 0;
    for (uint32_t x = 0; x < grey.width; ++x) {
        sum += grey.at(x, 0) + grey.at(x, grey.height - 1);
        n += 2;
    }
    for (uint32_t y = 0; y < grey.height; ++y) {
        sum += grey.at(0, y) + grey.at(grey.width - 1, y);
        n += 2;
    }
    return static_cast<uint8_t>(sum / n);
}

// The angle (clockwise) that straightens side, or 0 when there is none to
// trust. It only reads the side and its grey.
double skew_to_correct(const SideImage& side, const GreyView& grey) {
    const double least_pixels = least_skew_side_inches * side.dpi;
    if (std::min(side.width, side.height) < least_pixels) return 0.0;
    const lept::SkewFinding skew =
        lept::find_skew(grey, threshold_for(side, grey), skew_search_degrees);
    if (!skew.found || skew.confidence < least_skew_confidence) return 0.0;
    const double size = std::fabs(skew.degrees);
    if (size < least_skew_degrees || size > max_skew_degrees + skew_end_tolerance) return 0.0;
    return std::clamp(skew.degrees, -max_skew_degrees, max_skew_degrees);
}

// The skew search on a thread of its own, while the calling thread judges
// whether the side is blank: both only read the side and its grey, and the
// search is the larger part of the clean-up's single-threaded work.
struct SkewSearch {
    const SideImage* side;
    const GreyView* grey;
    double degrees = 0.0;

    static void* run(void* self) {
        auto& search = *static_cast<SkewSearch*>(self);
        search.degrees = skew_to_correct(*search.side, *search.grey);
        return nullptr;
    }
};

// The side as it came, copied only when a step is about to change it: a
// failure half-way must not deliver a half-cleaned side, and a side that
// no step changes is never copied.
class SideAsItCame {
  public:
    explicit SideAsItCame(SideImage& side) : side_(side) {}
    void keep() {
        if (kept_) return;
        copy_ = side_;
        kept_ = true;
    }
    void restore() noexcept {
        if (kept_) side_ = std::move(copy_);
    }

  private:
    SideImage& side_;
    SideImage copy_;
    bool kept_ = false;
};

// Every step judges the side by its grey, which is worked out once and
// kept in step with the side as the steps change it.
void straighten(SideImage& side, GreyView& grey, double degrees, SideAsItCame& before,
                CleanupOutcome& outcome) {
    if (degrees == 0.0) return;
    // The uncovered corners take the backing's level where it is dark, so
    // that the crop still sees one even backing; else the paper's white.
    const uint8_t border = border_level(grey);
    const uint8_t fill = border < 96 ? border : 255;
    before.keep();
    rotate_side(side, degrees, fill, grey);
    outcome.rotated_degrees = degrees;
}

// The box of rows of width pixels of the given bytes each.
std::vector<uint8_t> cut(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t channels,
                         const Box& box) {
    const size_t from_line = size_t{width} * channels;
    const size_t to_line = size_t{box.width} * channels;
    std::vector<uint8_t> out(to_line * box.height);
    for (uint32_t y = 0; y < box.height; ++y) {
        const auto from = bytes.begin() + static_cast<ptrdiff_t>((box.y + y) * from_line +
                                                                 size_t{box.x} * channels);
        std::copy(from, from + static_cast<ptrdiff_t>(to_line),
                  out.begin() + static_cast<ptrdiff_t>(y * to_line));
    }
    return out;
}

void crop(SideImage& side, GreyView& grey, SideAsItCame& before, CleanupOutcome& outcome) {
    const std::optional<Box> paper = find_paper(grey);
    if (!paper || (paper->width == side.width && paper->height == side.height)) return;
    before.keep();
    // Both cut before either is replaced, so that side and grey agree.
    std::vector<uint8_t> bytes = cut(side.bytes, side.width, side.channels, *paper);
    grey.pixels = cut(grey.pixels, grey.width, 1, *paper);
    side.bytes = std::move(bytes);
    side.width = grey.width = paper->width;
    side.height = grey.height = paper->height;
    outcome.cropped = true;
    outcome.crop_x = paper->x;
    outcome.crop_y = paper->y;
    outcome.crop_width = paper->width;
    outcome.crop_height = paper->height;
}

void despeck(SideImage& side, GreyView& grey, int size, SideAsItCame& before,
             CleanupOutcome& outcome) {
    const auto specks =
        lept::small_components(grey, threshold_for(side, grey), static_cast<uint32_t>(size));
    if (!specks || specks->empty()) return;
    before.keep();
    const uint8_t paper = paper_level(grey, Box{0, 0, grey.width, grey.height});
    for (size_t pixel : *specks) {
        for (uint32_t c = 0; c < side.channels; ++c) side.bytes[pixel * side.channels + c] = paper;
        grey.pixels[pixel] = paper;
    }
    outcome.specks_removed = specks->size();
}

// The last step: the grey is not needed after it.
void upright(SideImage& side, const GreyView& grey, SideAsItCame& before, CleanupOutcome& outcome) {
    if (side.dpi < least_upright_dpi) return;
    const std::optional<int> turns = turns_to_upright(grey, threshold_for(side, grey));
    if (!turns || *turns == 0) return;
    before.keep();
    if (lept::turn(side, *turns)) outcome.quarter_turns = *turns;
}

CleanupOutcome clean(SideImage& side, const CleanupSettings& settings, bool from_feeder,
                     SideAsItCame& before) {
    CleanupOutcome outcome;
    GreyView grey = grey_of(side);
    SkewSearch search{&side, &grey};
    if (settings.skip_percent > 0.0 && from_feeder) {
        // Joined before this block ends, also when the judgement throws.
        ScanThread searching;
        if (settings.deskew && !searching.start(SkewSearch::run, &search)) {
            SkewSearch::run(&search);
        }
        const Box paper = find_paper(grey).value_or(Box{0, 0, grey.width, grey.height});
        outcome.ink_percent = ink_percent(side, grey, paper);
        searching.join();
        if (outcome.ink_percent < settings.skip_percent) {
            outcome.verdict = SideVerdict::skip;
            return outcome;
        }
    } else if (settings.deskew) {
        SkewSearch::run(&search);
    }
    if (settings.deskew) straighten(side, grey, search.degrees, before, outcome);
    if (settings.crop) crop(side, grey, before, outcome);
    if (settings.despeck > 0) despeck(side, grey, settings.despeck, before, outcome);
    if (settings.rotate) upright(side, grey, before, outcome);
    return outcome;
}

}  // namespace

CleanupOutcome clean_side_measured(SideImage& side, const CleanupSettings& settings,
                                   bool from_feeder) noexcept {
    if (!settings.any() || !well_formed(side)) return {};
    SideAsItCame before(side);
    try {
        return clean(side, settings, from_feeder, before);
    } catch (...) {
        before.restore();
        return {};
    }
}

SideVerdict clean_side(SideImage& side, const CleanupSettings& settings,
                       bool from_feeder) noexcept {
    return clean_side_measured(side, settings, from_feeder).verdict;
}

}  // namespace velmo::cleanup
