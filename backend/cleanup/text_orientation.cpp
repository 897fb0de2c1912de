#include "backend/cleanup/text_orientation.h"

#include <algorithm>
#include <vector>

namespace velmo::cleanup {
namespace {

// Judged at about 150 dpi: enough for the letters' shapes, and fast.
constexpr uint32_t judging_dpi = 150;
// Lines must leave white rows between them on this share of the text's
// height at least, and twice the share of white across the other way.
constexpr double least_gap_share = 0.12;
constexpr double least_gap_ratio = 2.0;
// Fewer lines than this are a signature or a heading, not a text page.
constexpr int least_lines = 4;
// Ink above the middle band against below it, or the other way round.
constexpr double least_tail_ratio = 1.3;

struct Profiles {
    std::vector<uint32_t> rows;
    std::vector<uint32_t> columns;
};

Profiles profiles_of(const GreyView& grey, uint8_t threshold, uint32_t step) {
    Profiles p;
    p.rows.assign(grey.height / step, 0);
    p.columns.assign(grey.width / step, 0);
    for (uint32_t r = 0; r < p.rows.size(); ++r) {
        for (uint32_t c = 0; c < p.columns.size(); ++c) {
            if (grey.at(c * step, r * step) < threshold) {
                ++p.rows[r];
                ++p.columns[c];
            }
        }
    }
    return p;
}

// The share of empty lines between the first and the last line with ink.
double gap_share(const std::vector<uint32_t>& profile) {
    const auto first = std::find_if(profile.begin(), profile.end(), [](uint32_t n) { return n; });
    const auto last = std::find_if(profile.rbegin(), profile.rend(), [](uint32_t n) { return n; });
    if (first == profile.end()) return 0.0;
    const auto end = last.base();
    const auto empty = std::count(first, end, 0u);
    return static_cast<double>(empty) / static_cast<double>(end - first);
}

struct Tails {
    uint64_t before = 0;  // ink before each line's middle band (above, for rows)
    uint64_t after = 0;
    int lines = 0;
};

// For every line of text across profile, the ink outside its middle band.
// Only lines of the text's usual height count: a picture or a heading is
// a "line" of another height and would outweigh the text.
Tails tails_of(const std::vector<uint32_t>& profile) {
    struct Run {
        size_t start, end;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < profile.size();) {
        if (profile[i] == 0) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < profile.size() && profile[i] != 0) ++i;
        if (i - start >= 4) runs.push_back({start, i});
    }
    Tails tails;
    if (runs.empty()) return tails;
    std::vector<size_t> heights;
    for (const Run& r : runs) heights.push_back(r.end - r.start);
    std::nth_element(heights.begin(), heights.begin() + static_cast<ptrdiff_t>(heights.size() / 2),
                     heights.end());
    const size_t usual = heights[heights.size() / 2];
    for (const Run& r : runs) {
        const size_t height = r.end - r.start;
        if (height * 2 < usual || height * 2 > usual * 3) continue;
        const uint32_t peak = *std::max_element(profile.begin() + static_cast<ptrdiff_t>(r.start),
                                                profile.begin() + static_cast<ptrdiff_t>(r.end));
        size_t band_start = r.start;
        while (profile[band_start] * 5 < peak * 2) ++band_start;
        size_t band_end = r.end;
        while (profile[band_end - 1] * 5 < peak * 2) --band_end;
        for (size_t k = r.start; k < band_start; ++k) tails.before += profile[k];
        for (size_t k = band_end; k < r.end; ++k) tails.after += profile[k];
        ++tails.lines;
    }
    return tails;
}

}  // namespace

std::optional<int> turns_to_upright(const GreyView& grey, uint8_t threshold) {
    const uint32_t step = std::max<uint32_t>(1, grey.dpi / judging_dpi);
    const Profiles p = profiles_of(grey, threshold, step);
    const double row_gaps = gap_share(p.rows);
    const double column_gaps = gap_share(p.columns);
    bool across = false;  // lines run across the page (upright or upside down)
    if (row_gaps >= least_gap_share && row_gaps >= least_gap_ratio * column_gaps) {
        across = true;
    } else if (!(column_gaps >= least_gap_share && column_gaps >= least_gap_ratio * row_gaps)) {
        return std::nullopt;
    }
    const Tails t = tails_of(across ? p.rows : p.columns);
    if (t.lines < least_lines) return std::nullopt;
    const auto before = static_cast<double>(t.before);
    const auto after = static_cast<double>(t.after);
    if (before >= least_tail_ratio * after) {
        // Tall letters above the lines: upright; to the left: the page's
        // top lies left, one turn clockwise brings it up.
        return across ? 0 : 1;
    }
    if (after >= least_tail_ratio * before) return across ? 2 : 3;
    return std::nullopt;
}

}  // namespace velmo::cleanup
