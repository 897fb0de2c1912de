// The fixed test set of the document clean-up: pages of every kind the
// clean-up must handle, each with the truth a test needs to judge the
// result. A pure function of the seed: the same seed gives the same pages,
// byte for byte, on every run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmo::cleanup_pages {

inline constexpr uint32_t default_seed = 20261219;
inline constexpr int pages_per_class = 20;

enum class PageClass {
    skewed,         // a text page fed at an angle within plus or minus 10 degrees
    straight,       // a text page fed straight
    photo,          // a page with no lines to measure
    blank,          // white with the scanner's noise and dust
    show_through,   // a blank back showing the print of its front faintly
    near_blank,     // one line, a signature or a page number
    black_backing,  // a narrower page on a black backing
    white_backing,  // a narrower page on a white backing: only its shadow shows
    upside_down,    // a text page turned by 180 degrees
    sideways,       // a text page turned by 90 degrees either way
    specked,        // a black/white text page with specks
    document,       // real-looking pages: text of several sizes, a form, a receipt, a photo
};

const char* class_name(PageClass kind);
bool class_from_name(const std::string& name, PageClass& kind);

struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct PageImage {
    std::vector<uint8_t> bytes;  // rows of width * channels, top row first
    uint32_t width = 0, height = 0, channels = 1, dpi = 300;
    int bw_threshold = -1;  // for 1-bit pages: the level below which a pixel is black
};

// What the page is, and what a correct clean-up does with it.
struct Truth {
    std::string name;
    PageClass kind = PageClass::straight;
    uint32_t dpi = 300;
    uint32_t channels = 1;
    double skew_degrees = 0.0;  // the angle the paper was fed at, clockwise
    int turns_to_upright = 0;   // clockwise quarter turns that bring the text upright
    bool has_paper_edge = false;
    Rect paper;               // where the paper lies (backing classes)
    Rect ink;                 // the box of everything printed; width 0 if none
    bool blank = false;       // a side that should be skipped
    uint32_t speck_size = 0;  // the largest speck (specked pages)
};

struct Page {
    Truth truth;
    PageImage image;
    PageImage clean;  // specked pages: the same page without its specks
};

// The page in the form of a consumer's own side record (the clean-up's),
// which has the same fields; a template, so that this tool needs none of
// its consumer's headers.
template <typename Side>
Side as_side(PageImage image) {
    Side side;
    side.bytes = std::move(image.bytes);
    side.width = image.width;
    side.height = image.height;
    side.channels = image.channels;
    side.dpi = image.dpi;
    side.bw_threshold = image.bw_threshold;
    return side;
}

// Every page of the set, in a fixed order; render() draws one of them.
std::vector<Truth> list_pages(uint32_t seed = default_seed);
// render() may run on several threads at once.
Page render(const Truth& truth, uint32_t seed = default_seed);

// A Letter page at the given resolution: text of several sizes, skewed by
// 4 degrees on a black backing with a blank strip, as a feeder delivers it.
Page letter_sample(uint32_t dpi, uint32_t channels);

}  // namespace velmo::cleanup_pages
