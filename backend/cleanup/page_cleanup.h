// Document clean-up of one whole side: straighten, crop to the paper, remove
// specks, turn upright, and judge whether the side is blank. The side is
// worked on as grey or colour, before black/white packing, so that a 1-bit
// page is straightened from its grey and packed afterwards as usual.
//
// The image library behind this stays behind this one header: nothing else
// in the backend includes its headers.
#pragma once

#include <cstdint>
#include <vector>

namespace velmo::cleanup {

// What the user asked of the clean-up; everything off by default.
struct CleanupSettings {
    bool deskew = false;        // straighten up to 10 degrees
    bool crop = false;          // cut to the paper's edge, never into it
    double skip_percent = 0.0;  // skip a side with less ink than this; 0 = off
    int despeck = 0;            // remove specks up to this many pixels; 0 = off
    bool rotate = false;        // turn a text page upright when confident

    bool any() const noexcept {
        return deskew || crop || skip_percent > 0.0 || despeck > 0 || rotate;
    }
};

// One whole side: rows of width * channels bytes, packed, top row first.
struct SideImage {
    std::vector<uint8_t> bytes;
    uint32_t width = 0;     // pixels
    uint32_t height = 0;    // lines
    uint32_t channels = 1;  // 1 grey, 3 RGB
    uint32_t dpi = 0;
    // For a page that is packed to black/white afterwards: the grey level
    // below which a pixel becomes black (despeckling judges specks by it).
    // Negative for grey and colour pages.
    int bw_threshold = -1;

    uint32_t bytes_per_line() const noexcept { return width * channels; }
};

enum class SideVerdict { deliver, skip };

// What clean_side did to a side, for those who measure it (the tests and
// the benchmark); clean_side itself answers only the verdict.
struct CleanupOutcome {
    SideVerdict verdict = SideVerdict::deliver;
    double ink_percent = -1.0;   // the blank judgement's measure; negative if not judged
    double rotated_degrees = 0;  // clockwise; 0 if not straightened
    bool cropped = false;
    uint32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;  // in the straightened side
    uint64_t specks_removed = 0;                                       // pixels cleared
    int quarter_turns = 0;  // clockwise turns applied to bring the text upright
};

// The skip_percent that suits ordinary office paper: ink is counted by the
// square millimetre, and a Letter page holds about 55 000 of them. A lone
// page number covers six or more (0.011 %), a signature a hundred, one line
// of text several hundred; a blank back counts none, as dust and scanner
// noise (specks up to a millimetre) and show-through from the front are not
// ink. So 0.005 % skips every blank back and keeps a page that holds only
// a page number; raise it to about 0.05 % for backs with heavier dirt, at
// the price of losing sides that hold nothing but a short page number.
inline constexpr double office_paper_skip_percent = 0.005;

// clean_side below, answering what was done; the same guarantees.
CleanupOutcome clean_side_measured(SideImage& side, const CleanupSettings& settings,
                                   bool from_feeder) noexcept;

// Cleans side in place as settings ask; the width and height may change.
// A step that finds nothing it can correct with confidence leaves the side
// byte for byte as it was; any failure inside leaves the side unchanged and
// answers deliver. skip_percent is only applied when from_feeder is true.
SideVerdict clean_side(SideImage& side, const CleanupSettings& settings, bool from_feeder) noexcept;

}  // namespace velmo::cleanup
