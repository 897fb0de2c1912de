#include "backend/cleanup/page_cleanup.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "backend/cleanup/blank_side.h"
#include "backend/cleanup/grey_view.h"
#include "backend/cleanup/leptonica_seam.h"
#include "backend/cleanup/paper_edges.h"
#include "backend/cleanup/text_orientation.h"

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

void deskew(SideImage& side, CleanupOutcome& outcome) {
    const GreyView grey = grey_of(side);
    const lept::SkewFinding skew =
        lept::find_skew(grey, threshold_for(side, grey), skew_search_degrees);
    if (!skew.found || skew.confidence < least_skew_confidence) return;
    const double size = std::fabs(skew.degrees);
    if (size < least_skew_degrees || size > max_skew_degrees + skew_end_tolerance) return;
    const double degrees = std::clamp(skew.degrees, -max_skew_degrees, max_skew_degrees);
    // The uncovered corners take the backing's level where it is dark, so
    // that the crop still sees one even backing; else the paper's white.
    const uint8_t border = border_level(grey);
    const uint8_t fill = border < 96 ? border : 255;
    if (lept::rotate(side, degrees, fill)) outcome.rotated_degrees = degrees;
}

void crop(SideImage& side, CleanupOutcome& outcome) {
    const std::optional<Box> paper = find_paper(grey_of(side));
    if (!paper || (paper->width == side.width && paper->height == side.height)) return;
    const size_t line = side.bytes_per_line();
    std::vector<uint8_t> bytes(size_t{paper->width} * paper->height * side.channels);
    for (uint32_t y = 0; y < paper->height; ++y) {
        const uint8_t* from =
            side.bytes.data() + (paper->y + y) * line + size_t{paper->x} * side.channels;
        std::copy(from, from + size_t{paper->width} * side.channels,
                  bytes.begin() + static_cast<ptrdiff_t>(y * size_t{paper->width} * side.channels));
    }
    side.bytes = std::move(bytes);
    side.width = paper->width;
    side.height = paper->height;
    outcome.cropped = true;
    outcome.crop_x = paper->x;
    outcome.crop_y = paper->y;
    outcome.crop_width = paper->width;
    outcome.crop_height = paper->height;
}

void despeck(SideImage& side, int size, CleanupOutcome& outcome) {
    const GreyView grey = grey_of(side);
    const std::vector<uint8_t> specks =
        lept::small_components(grey, threshold_for(side, grey), static_cast<uint32_t>(size));
    const uint8_t paper = paper_level(grey, Box{0, 0, grey.width, grey.height});
    for (size_t i = 0; i < specks.size(); ++i) {
        if (specks[i] == 0) continue;
        for (uint32_t c = 0; c < side.channels; ++c) side.bytes[i * side.channels + c] = paper;
        ++outcome.specks_removed;
    }
}

void upright(SideImage& side, CleanupOutcome& outcome) {
    if (side.dpi < least_upright_dpi) return;
    const GreyView grey = grey_of(side);
    const std::optional<int> turns = turns_to_upright(grey, threshold_for(side, grey));
    if (!turns || *turns == 0) return;
    if (lept::turn(side, *turns)) outcome.quarter_turns = *turns;
}

CleanupOutcome clean(SideImage& side, const CleanupSettings& settings, bool from_feeder) {
    CleanupOutcome outcome;
    if (settings.skip_percent > 0.0 && from_feeder) {
        const GreyView grey = grey_of(side);
        const Box paper = find_paper(grey).value_or(Box{0, 0, grey.width, grey.height});
        outcome.ink_percent = ink_percent(side, grey, paper);
        if (outcome.ink_percent < settings.skip_percent) {
            outcome.verdict = SideVerdict::skip;
            return outcome;
        }
    }
    if (settings.deskew) deskew(side, outcome);
    if (settings.crop) crop(side, outcome);
    if (settings.despeck > 0) despeck(side, settings.despeck, outcome);
    if (settings.rotate) upright(side, outcome);
    return outcome;
}

}  // namespace

CleanupOutcome clean_side_measured(SideImage& side, const CleanupSettings& settings,
                                   bool from_feeder) noexcept {
    if (!settings.any() || !well_formed(side)) return {};
    // Kept whole until every step has succeeded: a failure half-way must
    // not deliver a half-cleaned side.
    SideImage original;
    try {
        original = side;
        return clean(side, settings, from_feeder);
    } catch (...) {
        side = std::move(original);
        return {};
    }
}

SideVerdict clean_side(SideImage& side, const CleanupSettings& settings,
                       bool from_feeder) noexcept {
    return clean_side_measured(side, settings, from_feeder).verdict;
}

}  // namespace velmo::cleanup
