#include "backend/cleanup/paper_edges.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmo::cleanup {
namespace {

struct Levels {
    uint8_t paper = 255;
    uint8_t ink = 0;           // below: ink (or a dark backing)
    uint8_t bright = 255;      // above: paper (against a dark backing)
    uint8_t shadow_top = 255;  // below (and at or above ink): a shadow
};

// Per line (a column or a row) the share of its samples of each kind.
struct Profile {
    std::vector<float> bright, shadow, ink;
    std::vector<float> level_spread;  // standard deviation of the line's levels
};

Profile profile(const GreyView& grey, const Levels& levels, bool columns) {
    const uint32_t lines = columns ? grey.width : grey.height;
    const uint32_t length = columns ? grey.height : grey.width;
    const uint32_t step = std::max<uint32_t>(1, length / 400);
    Profile p;
    p.bright.assign(lines, 0.0f);
    p.shadow.assign(lines, 0.0f);
    p.ink.assign(lines, 0.0f);
    p.level_spread.assign(lines, 0.0f);
    for (uint32_t line = 0; line < lines; ++line) {
        uint32_t n = 0, bright = 0, shadow = 0, ink = 0;
        double sum = 0, sum2 = 0;
        for (uint32_t i = 0; i < length; i += step) {
            const uint8_t v = columns ? grey.at(line, i) : grey.at(i, line);
            ++n;
            sum += v;
            sum2 += static_cast<double>(v) * v;
            if (v > levels.bright) ++bright;
            if (v < levels.ink) {
                ++ink;
            } else if (v < levels.shadow_top) {
                ++shadow;
            }
        }
        p.bright[line] = static_cast<float>(bright) / static_cast<float>(n);
        p.shadow[line] = static_cast<float>(shadow) / static_cast<float>(n);
        p.ink[line] = static_cast<float>(ink) / static_cast<float>(n);
        const double mean = sum / n;
        p.level_spread[line] = static_cast<float>(std::sqrt(std::max(0.0, sum2 / n - mean * mean)));
    }
    return p;
}

float median_of(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Lines from the outside in: index i of the walk is line at(i).
struct Walk {
    uint32_t lines;
    bool from_end;
    uint32_t at(uint32_t i) const { return from_end ? lines - 1 - i : i; }
};

// How many outer lines show dark backing before the paper starts; 0 if
// the outside does not look like a clean, even, dark backing. The lines
// within a millimetre of the paper may hold slivers of it: an edge that
// runs a little off the pixel grid (a straightened page keeps a trace of
// its skew, a turned edge is stepped) crosses them. Then clean backing
// must lie outside that rim.
uint32_t dark_backing_depth(const Profile& p, const Walk& walk, float paper_share, uint32_t dpi) {
    const uint32_t limit = walk.lines * 2 / 5;
    const uint32_t rim = mm_to_pixels(1.0, dpi);
    uint32_t i = 0;
    while (i < limit && p.bright[walk.at(i)] < paper_share / 2) ++i;
    if (i == 0 || i >= limit) return 0;
    bool ragged = false;
    for (uint32_t k = 0; k < i; ++k) {
        const uint32_t line = walk.at(k);
        // A backing is even: a dark photo or a black border printed on the
        // paper has texture and bright parts, and stays.
        if (p.bright[line] <= 0.05f && p.level_spread[line] <= 24.0f) continue;
        if (k + rim < i) return 0;
        ragged = true;
    }
    return ragged && i <= rim ? 0 : i;
}

// How many outer lines lie outside the shadow of the paper's edge on a
// white backing; 0 without a clean backing and a long, thin shadow line.
uint32_t shadow_depth(const Profile& p, const Walk& walk, uint32_t dpi) {
    const uint32_t limit = walk.lines * 2 / 5;
    const uint32_t rim = mm_to_pixels(1.0, dpi);
    uint32_t i = 0;
    uint32_t rim_start = limit;
    while (i < limit && p.shadow[walk.at(i)] < 0.5f) {
        // The backing outside the paper carries no ink: anything dark here
        // means this is the paper itself, and there is nothing to crop.
        if (p.ink[walk.at(i)] > 0.002f) return 0;
        if (p.shadow[walk.at(i)] > 0.1f && rim_start == limit) rim_start = i;
        ++i;
    }
    if (i == 0 || i >= limit) return 0;
    if (rim_start == limit) rim_start = i;
    // Grey that creeps in over more than a millimetre is not an edge's shadow.
    if (i - rim_start > rim) return 0;
    // A shadow is grey, never ink-dark: the edge of a printed rule has ink
    // right next to its grey rim.
    if (p.ink[walk.at(i)] > 0.1f) return 0;
    // And it is thin, with the paper's white right inside it: the edge of a
    // picture stays grey.
    for (uint32_t k = i + 1; k < std::min(limit, i + 2 * rim); ++k) {
        if (p.shadow[walk.at(k)] < 0.2f && p.ink[walk.at(k)] < 0.1f) return rim_start;
    }
    return 0;
}

}  // namespace

std::optional<Box> find_paper(const GreyView& grey) {
    if (grey.width < 32 || grey.height < 32) return std::nullopt;
    Levels levels;
    levels.paper = paper_level(grey, Box{0, 0, grey.width, grey.height});
    if (levels.paper < 128) return std::nullopt;  // no bright paper to find
    levels.ink = ink_threshold(levels.paper);
    levels.bright = static_cast<uint8_t>((levels.paper + levels.ink) / 2);
    levels.shadow_top = static_cast<uint8_t>(std::max(0, levels.paper - 20));

    const uint32_t margin = mm_to_pixels(0.25, grey.dpi);
    uint32_t edges[4] = {0, 0, 0, 0};  // outer lines to drop: left, right, top, bottom
    bool found = false;
    for (int axis = 0; axis < 2; ++axis) {
        const bool columns = axis == 0;
        const Profile p = profile(grey, levels, columns);
        const uint32_t lines = columns ? grey.width : grey.height;
        const std::vector<float> middle(p.bright.begin() + lines / 4,
                                        p.bright.begin() + lines * 3 / 4);
        const float paper_share = median_of(middle);
        for (int end = 0; end < 2; ++end) {
            const Walk walk{lines, end == 1};
            uint32_t depth =
                paper_share > 0.2f ? dark_backing_depth(p, walk, paper_share, grey.dpi) : 0;
            if (depth == 0) depth = shadow_depth(p, walk, grey.dpi);
            if (depth == 0) continue;
            // Keep a little of the backing rather than lose paper.
            depth = depth > margin ? depth - margin : 0;
            edges[axis * 2 + end] = depth;
            found = found || depth > 0;
        }
    }
    if (!found) return std::nullopt;
    Box box{edges[0], edges[2], grey.width - edges[0] - edges[1],
            grey.height - edges[2] - edges[3]};
    // Paper is most of any scan; a small box is a misreading.
    if (uint64_t{box.width} * box.height * 4 < uint64_t{grey.width} * grey.height) {
        return std::nullopt;
    }
    return box;
}

}  // namespace velmo::cleanup
