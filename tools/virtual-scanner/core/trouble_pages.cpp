#include "tools/virtual-scanner/core/trouble_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

namespace velmo::vscan {
namespace {

// A Letter page at 100 dpi; the scanner scales it to the area it scans.
constexpr uint32_t kWidth = 850, kHeight = 1100;
constexpr uint8_t kPaper = 250, kInk = 20, kBlackBacking = 18, kWhiteBacking = 238;
constexpr double kPi = 3.14159265358979323846;

struct Grey {
    uint32_t width = kWidth, height = kHeight;
    std::vector<uint8_t> level = std::vector<uint8_t>(std::size_t{kWidth} * kHeight, kPaper);

    uint8_t& at(uint32_t x, uint32_t y) { return level[std::size_t{y} * width + x]; }
    void fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t value) {
        for (uint32_t y = y0; y < std::min(y0 + h, height); ++y)
            for (uint32_t x = x0; x < std::min(x0 + w, width); ++x) at(x, y) = value;
    }
};

// The paper's own grain and the sensor's noise: a few levels either way.
void add_noise(Grey& page, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-4, 4);
    for (uint8_t& v : page.level) v = static_cast<uint8_t>(std::clamp(v + noise(random), 0, 255));
}

void add_specks(Grey& page, std::mt19937& random, int count, uint32_t max_size) {
    std::uniform_int_distribution<uint32_t> x(20, page.width - 24), y(20, page.height - 24);
    std::uniform_int_distribution<uint32_t> size(1, max_size);
    for (int i = 0; i < count; ++i) {
        const uint32_t s = size(random);
        page.fill(x(random), y(random), s, s, kInk);
    }
}

// Lines of words: a heading, body text in two sizes and a form's rule.
void write_text(Grey& page, std::mt19937& random, uint8_t ink = kInk) {
    std::uniform_int_distribution<uint32_t> word(18, 70), gap(6, 12);
    auto line = [&](uint32_t y, uint32_t height, uint32_t right) {
        for (uint32_t x = 80; x < right;) {
            const uint32_t w = std::min(word(random), right - x);
            page.fill(x, y, w, height, ink);
            x += w + gap(random);
        }
    };
    line(90, 22, 500);  // the heading, top left: what tells up from down
    uint32_t y = 150;
    for (int i = 0; i < 18; ++i, y += 24) line(y, 10, 770);
    page.fill(80, y + 10, 690, 2, ink);  // a form's rule
    for (int i = 0; i < 14; ++i) line(y + 40 + 22 * static_cast<uint32_t>(i), 7, 700);
}

Grey text_page(std::mt19937& random) {
    Grey page;
    write_text(page, random);
    add_noise(page, random);
    return page;
}

Grey blank_page(std::mt19937& random) {
    Grey page;
    add_noise(page, random);
    add_specks(page, random, 6, 2);
    return page;
}

Grey near_blank_page(std::mt19937& random, std::size_t place) {
    Grey page = blank_page(random);
    switch (place % 4) {
        case 0:  // one line of text
            page.fill(80, 150, 640, 12, kInk);
            break;
        case 1:  // a signature: a wavy stroke
            for (uint32_t x = 500; x < 720; ++x) {
                const double y = 900 + 12 * std::sin(static_cast<double>(x) / 9.0);
                page.fill(x, static_cast<uint32_t>(y), 2, 3, kInk);
            }
            break;
        case 2:  // a page number at the foot
            page.fill(410, 1040, 10, 14, kInk);
            page.fill(424, 1040, 10, 14, kInk);
            break;
        default: {  // show-through: the other side's text, faint and mirrored
            Grey other;
            write_text(other, random, 228);
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                    page.at(x, y) = std::min(page.at(x, y), other.at(kWidth - 1 - x, y));
            break;
        }
    }
    return page;
}

// The paper turned by degrees (clockwise) about its centre, on a backing.
Grey turned(const Grey& paper, double degrees, uint8_t backing) {
    Grey out;
    out.width = paper.width;
    out.height = paper.height;
    const double c = std::cos(degrees * kPi / 180.0), s = std::sin(degrees * kPi / 180.0);
    const double cx = out.width / 2.0, cy = out.height / 2.0;
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double sx = c * dx + s * dy + cx, sy = -s * dx + c * dy + cy;
            const bool inside = sx >= 0 && sy >= 0 && sx < paper.width && sy < paper.height;
            out.at(x, y) = inside ? paper.level[static_cast<std::size_t>(sy) * paper.width +
                                                static_cast<std::size_t>(sx)]
                                  : backing;
        }
    }
    return out;
}

// A quarter or half turn, clockwise; a quarter turn swaps width and height.
Grey quarter_turns(const Grey& page, int quarters) {
    Grey out;
    const bool swap = quarters % 2 == 1;
    out.width = swap ? page.height : page.width;
    out.height = swap ? page.width : page.height;
    out.level.assign(std::size_t{out.width} * out.height, kPaper);
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) {
            const uint8_t v = page.level[std::size_t{y} * page.width + x];
            if (quarters == 2)
                out.at(page.width - 1 - x, page.height - 1 - y) = v;
            else
                out.at(page.height - 1 - y, x) = v;
        }
    }
    return out;
}

// A page 40 px narrower on each side and 30 px shorter at each end.
Grey on_backing(const Grey& paper, uint8_t backing, bool shadow) {
    constexpr uint32_t kSide = 40, kEnd = 30;
    Grey out;
    out.level.assign(out.level.size(), backing);
    for (uint32_t y = kEnd; y < kHeight - kEnd; ++y)
        for (uint32_t x = kSide; x < kWidth - kSide; ++x)
            out.at(x, y) = paper.level[std::size_t{y} * kWidth + x];
    if (shadow) {  // the shadow a white page casts along its right and lower edge
        out.fill(kWidth - kSide, kEnd + 3, 3, kHeight - 2 * kEnd, 200);
        out.fill(kSide + 3, kHeight - kEnd, kWidth - 2 * kSide, 3, 200);
    }
    return out;
}

RgbImage to_rgb(const Grey& page) {
    RgbImage image;
    image.width = page.width;
    image.height = page.height;
    image.rgb.reserve(page.level.size() * 3);
    for (uint8_t v : page.level) image.rgb.insert(image.rgb.end(), {v, v, v});
    return image;
}

// The angle of a kind's ":DEG" suffix (-45..45); none when it is not a number.
std::optional<double> parse_degrees(const std::string& text) {
    char* end = nullptr;
    const double degrees = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(std::fabs(degrees) <= 45))
        return std::nullopt;
    return degrees;
}

// A narrower page on a backing, turned by the degrees of an optional
// ":DEG" after the kind's name (the shadow turns with the paper).
std::optional<Grey> page_on_backing(const std::string& angle, std::mt19937& random, uint8_t backing,
                                    bool shadow) {
    Grey page = on_backing(text_page(random), backing, shadow);
    if (angle.empty()) return page;
    if (angle[0] != ':') return std::nullopt;
    const std::optional<double> degrees = parse_degrees(angle.substr(1));
    if (!degrees) return std::nullopt;
    return turned(page, *degrees, backing);
}

std::optional<Grey> make_page(const std::string& kind, std::size_t place) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(1000 + place));
    if (kind == "text") return text_page(random);
    if (kind == "blank") return blank_page(random);
    if (kind == "near-blank") return near_blank_page(random, place);
    if (kind == "upside-down") return quarter_turns(text_page(random), 2);
    if (kind == "sideways") return quarter_turns(text_page(random), 1);
    for (const auto& [name, level, shadow] : {std::tuple{"black-backing", kBlackBacking, false},
                                              std::tuple{"white-backing", kWhiteBacking, true}}) {
        const std::string prefix = name;
        if (kind.rfind(prefix, 0) == 0)
            return page_on_backing(kind.substr(prefix.size()), random, level, shadow);
    }
    if (kind == "specks") {
        Grey page = text_page(random);
        add_specks(page, random, 200, 3);
        return page;
    }
    if (kind.rfind("skew:", 0) == 0) {
        const std::optional<double> degrees = parse_degrees(kind.substr(5));
        if (!degrees) return std::nullopt;
        return turned(text_page(random), *degrees, kBlackBacking);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> make_trouble_pages(const std::string& list,
                                              std::shared_ptr<const PageImages>* out) {
    std::vector<RgbImage> pages;
    std::stringstream kinds(list);
    for (std::string kind; std::getline(kinds, kind, ',');) {
        std::optional<Grey> page = make_page(kind, pages.size());
        if (!page) return "unknown trouble page \"" + kind + "\"";
        pages.push_back(to_rgb(*page));
    }
    if (pages.empty()) return std::string("no trouble pages listed");
    // As page images are: one kind is every side, a list the front and back
    // of sheet 1, then of sheet 2, and so on.
    std::vector<PageImages::Sheet> sheets;
    if (pages.size() == 1) sheets.push_back({0, 0});
    for (std::size_t i = 0; pages.size() > 1 && i < pages.size(); i += 2)
        sheets.push_back({i, i + 1 < pages.size() ? i + 1 : PageImages::kNoImage});
    *out = std::make_shared<const PageImages>(std::move(pages), std::move(sheets));
    return std::nullopt;
}

}  // namespace velmo::vscan
