/*
 * Draws the pages of a synthetic scan test set together with the truth about them. list_pages
 * fixes class, resolution, channels and angle; render draws one such page with Leptonica, mostly
 * at 300 ppi with 255 as paper and 0 as ink, scales it to the page's resolution, and has scanned
 * map it onto the sheet's levels with noise. Backing, dust or specks come after that, and measured
 * boxes are added to the truth. Each page has a generator of its own, so neither order nor threads
 * change it, but adding or moving a draw inside a page changes what follows.
 */
#include "tools/cleanup-pages/page_set.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

namespace velmo::cleanup_pages {
namespace {

struct PixDeleter {
    void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

// Takes ownership of a fresh PIX, turning Leptonica's null result into an exception, so that
// callers need no test of their own.
Pix checked(PIX* pix) {
    if (!pix) throw std::runtime_error("cleanup pages: image operation failed");
    return Pix(pix);
}

// Draws from the generator's raw output only: the distributions of the
// standard library may differ between library versions, the engine may not.
struct Rng {
    std::mt19937 engine;
    explicit Rng(uint32_t seed) : engine(seed) {}
    // Divides by 2^32, one more than the engine's largest output, so the result is in [0, 1) and
    // below(3) yields 0, 1 or 2 but not 3.
    double unit() { return static_cast<double>(engine()) / 4294967296.0; }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(unit() * n); }
    // The Box-Muller transform: two uniform draws make one normal value. The lower bound on u
    // keeps log away from 0 and limits the result to about 7.4 either way. The first draw has a
    // statement of its own, which fixes the order of the two.
    double normal() {
        const double u = std::max(unit(), 1e-12);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * unit());
    }
};

// The sensor's noise for millions of pixels: a table of normal draws read
// in an order of its own, fast and as fixed by the seed as the rest.
struct Noise {
    std::vector<float> table;
    uint32_t state;
    // Takes 8193 outputs from the generator, one for the state and two for each table entry,
    // however large the page is; so the draws made after a scan do not depend on its pixel count.
    // The set lowest bit keeps the state from being 0, where next would stay for good.
    explicit Noise(Rng& rng) : table(4096), state(static_cast<uint32_t>(rng.engine()) | 1u) {
        for (float& v : table) v = static_cast<float>(rng.normal());
    }
    double next() {
        // A xorshift step; its low 12 bits pick one of the 4096 entries, so the mask and the
        // table's size must change together.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return table[state & 4095u];
    }
};

// The most common words of English and a few of a business letter, so
// that the letters' shapes come in the shares of real text.
constexpr std::array<const char*, 107> words = {
    "the",   "of",    "and",   "to",     "in",   "is",    "you",   "that",    "it",    "he",
    "was",   "for",   "on",    "are",    "as",   "with",  "his",   "they",    "at",    "be",
    "this",  "have",  "from",  "or",     "one",  "had",   "by",    "word",    "but",   "not",
    "what",  "all",   "were",  "we",     "when", "your",  "can",   "said",    "there", "use",
    "an",    "each",  "which", "she",    "do",   "how",   "their", "if",      "will",  "up",
    "other", "about", "out",   "many",   "then", "them",  "these", "so",      "some",  "her",
    "would", "make",  "like",  "him",    "into", "time",  "has",   "look",    "two",   "more",
    "write", "go",    "see",   "number", "no",   "way",   "could", "people",  "my",    "than",
    "first", "water", "been",  "call",   "who",  "its",   "now",   "find",    "long",  "down",
    "day",   "did",   "get",   "come",   "made", "may",   "part",  "Invoice", "Total", "Amount",
    "Date",  "Order", "Dear",  "Report", "2026", "48.50", "1024"};

struct BmfDeleter {
    void operator()(L_BMF* bmf) const noexcept { bmfDestroy(&bmf); }
};

L_BMF* font(int size) {
    // The library's own bitmap fonts (compiled into it), at 300 ppi; one
    // set per thread, as the library counts its glyphs' references unlocked.
    static thread_local std::map<int, std::unique_ptr<L_BMF, BmfDeleter>> fonts;
    // The entry is null on a size's first use in this thread and is filled then. The map keeps
    // ownership: callers must neither destroy the font nor pass it to another thread.
    auto& bmf = fonts[size];
    if (!bmf) bmf.reset(bmfCreate(nullptr, size));
    if (!bmf) throw std::runtime_error("cleanup pages: no bitmap font");
    return bmf.get();
}

int text_width(L_BMF* bmf, const std::string& text) {
    l_int32 width = 0;
    bmfGetStringWidth(bmf, text.c_str(), &width);
    return width;
}

// Lines of random words filling area of an 8-bit canvas (255 paper, 0 ink).
void text_block(PIX* canvas, int size, int x0, int y0, int x1, int y1, Rng& rng,
                int max_lines = 1000) {
    // Text is set by its baseline, so the first one lies a line height below y0. The loop's test
    // keeps a third of a line height free above y1 for the letters that reach below the baseline.
    L_BMF* bmf = font(size);
    int baseline = y0 + bmf->lineheight;
    for (int line = 0; line < max_lines && baseline + bmf->lineheight / 3 < y1; ++line) {
        std::string text;
        for (;;) {
            std::string next = text.empty() ? "" : text + " ";
            next += words[rng.below(words.size())];
            // The word that no longer fits is dropped, not carried over to the next line, though
            // its draw is spent.
            if (text_width(bmf, next) > x1 - x0) break;
            text = next;
        }
        // A last line of a paragraph is shorter.
        if (rng.below(6) == 0) text = text.substr(0, text.size() / 2);
        l_int32 width = 0, overflow = 0;
        pixSetTextline(canvas, bmf, text.c_str(), 0, x0, baseline, &width, &overflow);
        baseline += bmf->lineheight + bmf->vertlinesep + size / 2;
    }
}

void text_line(PIX* canvas, int size, int x, int baseline, const std::string& text) {
    l_int32 width = 0, overflow = 0;
    pixSetTextline(canvas, font(size), text.c_str(), 0, x, baseline, &width, &overflow);
}

Pix blank_canvas(uint32_t width, uint32_t height) {
    Pix canvas = checked(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 8));
    // pixCreate returns zeroed pixels, which would be solid ink; setting all bits makes them 255,
    // paper.
    pixSetAll(canvas.get());
    return canvas;
}

// Draws a pen stroke as 120 short joined lines whose heading turns by up to 0.9 radians at each
// step. Both coordinates are clamped to the given box, so the stroke cannot leave it.
void signature(PIX* canvas, int x0, int y0, int width, int height, Rng& rng) {
    double x = x0, y = y0 + height / 2.0;
    double heading = 0.0;
    for (int i = 0; i < 120; ++i) {
        heading += rng.uniform(-0.9, 0.9);
        // A heading to the left counts as 0, and 1 is always added, so the stroke moves right
        // until it meets the box's edge. With a width of 600 a step is 1 to 11 pixels.
        const double nx = std::clamp(x + std::max(0.0, std::cos(heading)) * width / 60.0 + 1.0,
                                     double(x0), double(x0 + width));
        const double ny =
            std::clamp(y + std::sin(heading) * height / 8.0, double(y0), double(y0 + height));
        // Clearing pixels sets them to 0, which is ink on this canvas.
        pixRenderLine(canvas, int(x), int(y), int(nx), int(ny), 3, L_CLEAR_PIXELS);
        x = nx;
        y = ny;
    }
}

// Fills the sheet below a title with rows of two framed fields, each with a random word. Rows
// follow at their own height of 70, and the loop stops before one would reach into the bottom
// margin.
void form(PIX* canvas, int width, int height, Rng& rng) {
    const int margin = width / 12;
    text_line(canvas, 14, margin, margin + 40, "Order form");
    int y = margin + 90;
    while (y + 80 < height - margin) {
        // The split falls at a quarter, half or three quarters of the inner width. For a width of
        // 750 the margin is 62 and the inner width 626, so the first choice is 62 + 156 = 218.
        const int split = margin + (width - 2 * margin) * (1 + static_cast<int>(rng.below(3))) / 4;
        BOX* left = boxCreate(margin, y, split - margin, 70);
        BOX* right = boxCreate(split, y, width - margin - split, 70);
        pixRenderBox(canvas, left, 3, L_CLEAR_PIXELS);
        pixRenderBox(canvas, right, 3, L_CLEAR_PIXELS);
        boxDestroy(&left);
        boxDestroy(&right);
        text_line(canvas, 8, margin + 10, y + 30, words[rng.below(words.size())]);
        text_line(canvas, 8, split + 10, y + 30, words[rng.below(words.size())]);
        y += 70;
    }
}

// A smooth colour picture: blobs of colour over a gradient, no lines;
// worked out at an eighth of the size and scaled up, as it is smooth.
void picture(PIX* rgb, int x0, int y0, int width, int height, Rng& rng) {
    struct Blob {
        double x, y, r, c[3];
    };
    const int w = std::max(1, width / 8), h = std::max(1, height / 8);
    std::vector<Blob> blobs(5 + rng.below(5));
    for (Blob& b : blobs) {
        // Values in braces are evaluated from left to right, so these draws have a fixed order; as
        // arguments of a function call they would not.
        b = {rng.uniform(0, w),
             rng.uniform(0, h),
             rng.uniform(0.1, 0.4) * w,
             {rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)}};
    }
    const double base[3] = {rng.uniform(60, 200), rng.uniform(60, 200), rng.uniform(60, 200)};
    Pix small = checked(pixCreate(w, h, 32));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double c[3];
            // The gradient runs from 0.6 of the base colour at the top to nearly all of it at the
            // bottom.
            for (int k = 0; k < 3; ++k) c[k] = base[k] * (0.6 + 0.4 * y / h);
            for (const Blob& b : blobs) {
                const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
                // The weight is 1 at the blob's centre and about 0.37 at distance r. Each blob is
                // mixed over what lies there already, so later ones cover earlier ones, and the
                // mix stays within 0 to 255 as its parts do.
                const double weight = std::exp(-d2);
                for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - weight) + b.c[k] * weight;
            }
            l_uint32 pixel = 0;
            composeRGBPixel(int(c[0]), int(c[1]), int(c[2]), &pixel);
            pixSetPixel(small.get(), x, y, pixel);
        }
    }
    Pix full = checked(pixScaleToSize(small.get(), width, height));
    pixRasterop(rgb, x0, y0, width, height, PIX_SRC, full.get(), 0, 0);
}

// Scan levels: paper and ink of this sheet, the sensor's noise.
struct Levels {
    double paper[3];
    double ink[3];
    double noise;
};

// Draws one sheet's levels. Paper loses a little in green and more in blue, which makes it
// slightly yellow, while ink may gain in blue. Grey scans use entry 0 alone.
Levels levels_for(Rng& rng) {
    Levels l;
    const double paper = rng.uniform(236, 250);
    const double ink = rng.uniform(15, 45);
    l.paper[0] = paper;
    l.paper[1] = paper - rng.uniform(0, 3);
    l.paper[2] = paper - rng.uniform(0, 8);
    l.ink[0] = ink;
    l.ink[1] = ink;
    l.ink[2] = ink + rng.uniform(0, 40);
    l.noise = rng.uniform(1.0, 2.5);
    return l;
}

uint8_t clamp_level(double v) {
    // Noise can carry a level out of range: 257.5 rounds to 258, which a bare cast would turn into
    // 2, a black dot on white paper.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The page as scanned: an 8-bit drawing (255 paper, 0 ink) or an RGB
// picture, mapped onto the sheet's levels with the sensor's noise.
PageImage scanned(const PIX* drawing, uint32_t channels, uint32_t dpi, const Levels& l, Rng& rng) {
    // pixGetData takes a plain PIX pointer; the drawing is only read.
    PIX* pix = const_cast<PIX*>(drawing);
    Noise noise(rng);
    PageImage image;
    image.width = static_cast<uint32_t>(pixGetWidth(pix));
    image.height = static_cast<uint32_t>(pixGetHeight(pix));
    image.channels = channels;
    image.dpi = dpi;
    image.bytes.resize(size_t{image.width} * image.height * channels);
    const bool colour_drawing = pixGetDepth(pix) == 32;
    const l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    size_t i = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const l_uint32* line = data + y * static_cast<uint32_t>(wpl);
        for (uint32_t x = 0; x < image.width; ++x) {
            double v[3];
            if (colour_drawing) {
                l_int32 r, g, b;
                extractRGBValues(line[x], &r, &g, &b);
                v[0] = r, v[1] = g, v[2] = b;
            } else {
                v[0] = v[1] = v[2] = GET_DATA_BYTE(line, x);
            }
            if (channels == 1) {
                // The weights add up to 256, so white stays exactly 255 and grey keeps its value.
                const double grey =
                    colour_drawing ? (v[0] * 77 + v[1] * 150 + v[2] * 29) / 256 : v[0];
                // A straight line from ink at 0 to paper at 255. With ink 30 and paper 240, a
                // half-tone of 128 becomes 30 + 210 * 128 / 255, about 135, before the noise.
                image.bytes[i++] = clamp_level(l.ink[0] + (l.paper[0] - l.ink[0]) * grey / 255 +
                                               l.noise * noise.next());
            } else {
                // Each channel gets a noise value of its own, so colour pages show coloured grain.
                for (int k = 0; k < 3; ++k) {
                    image.bytes[i++] = clamp_level(l.ink[k] + (l.paper[k] - l.ink[k]) * v[k] / 255 +
                                                   l.noise * noise.next());
                }
            }
        }
    }
    return image;
}

// Finds the smallest box around the pixels darker than 200. It is meant for the drawing, before
// levels and noise, where paper is still 255; the result is in that drawing's pixels, so scale
// first.
Rect ink_box(const PIX* drawing) {
    PIX* pix = const_cast<PIX*>(drawing);
    const l_int32 w = pixGetWidth(pix), h = pixGetHeight(pix);
    const l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    l_int32 x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (l_int32 y = 0; y < h; ++y) {
        const l_uint32* line = data + y * wpl;
        for (l_int32 x = 0; x < w; ++x) {
            l_int32 v;
            if (pixGetDepth(pix) == 32) {
                l_int32 r, g, b;
                extractRGBValues(line[x], &r, &g, &b);
                v = (r + g + b) / 3;
            } else {
                v = static_cast<l_int32>(GET_DATA_BYTE(line, x));
            }
            if (v < 200) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    }
    // x1 is still -1 if nothing was dark enough; the answer is then a default Rect.
    if (x1 < 0) return {};
    // The corners found are inclusive, hence the + 1: columns 10 to 19 give a width of 10.
    return {uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0 + 1), uint32_t(y1 - y0 + 1)};
}

struct Inches {
    double width, height;
};

// Pages are small, so that the whole set runs in seconds, but each at its
// real resolution and with letters of a real document's size.
Inches text_page_size(uint32_t dpi) {
    // In pixels these are 525 x 600 at 150 dpi, 750 x 900 at 300 and 900 x 1080 at 600.
    if (dpi <= 150) return {3.5, 4.0};
    if (dpi <= 300) return {2.5, 3.0};
    return {1.5, 1.8};
}

// Blank judgement is a share of the paper: at 150 dpi a whole Letter page,
// so that a page number has its real, tiny share.
Inches blank_page_size(uint32_t dpi) {
    if (dpi <= 150) return {8.5, 11.0};
    if (dpi <= 300) return {3.0, 4.0};
    return {1.5, 2.0};
}

uint32_t pixels(double inches, uint32_t dpi) {
    return static_cast<uint32_t>(std::lround(inches * dpi));
}

// A drawing made at 300 ppi (the bitmap fonts' resolution), brought to the page's.
Pix at_dpi(Pix drawing, uint32_t width, uint32_t height) {
    // Takes the drawing over and hands the same one back if it already fits, so such pages are not
    // resampled. Otherwise the result has exactly the size asked for, which also evens out a pixel
    // of rounding between the two resolutions.
    if (static_cast<uint32_t>(pixGetWidth(drawing.get())) == width &&
        static_cast<uint32_t>(pixGetHeight(drawing.get())) == height) {
        return drawing;
    }
    return checked(
        pixScaleToSize(drawing.get(), static_cast<l_int32>(width), static_cast<l_int32>(height)));
}

// Makes a sheet of the given size at 300 ppi, filled with text inside a margin of a tenth of its
// width. Callers still have to bring it to the page's resolution.
Pix text_drawing(double inches_w, double inches_h, int size, Rng& rng) {
    const auto w = static_cast<int>(std::lround(inches_w * 300));
    const auto h = static_cast<int>(std::lround(inches_h * 300));
    Pix canvas = blank_canvas(uint32_t(w), uint32_t(h));
    const int margin = w / 10;
    text_block(canvas.get(), size, margin, margin, w - margin, h - margin, rng);
    return canvas;
}

int body_size(Rng& rng) {
    const int sizes[] = {8, 10, 12};
    return sizes[rng.below(3)];
}

// Puts the paper on a backing of the scan's size at (x, y).
PageImage on_backing(const PageImage& paper, uint32_t width, uint32_t height, uint32_t x,
                     uint32_t y, bool black, const Levels& l, Rng& rng) {
    PageImage scan;
    scan.width = width;
    scan.height = height;
    scan.channels = paper.channels;
    scan.dpi = paper.dpi;
    scan.bytes.resize(size_t{width} * height * scan.channels);
    const double backing = black ? rng.uniform(12, 40) : l.paper[0];
    const double shadow_depth = rng.uniform(40, 70);
    // 0.4 mm in pixels: 2 at 150 dpi, 5 at 300 and 9 at 600.
    const uint32_t shadow = std::max<uint32_t>(2, pixels(0.4 / 25.4, scan.dpi));
    const uint32_t ch = scan.channels;
    Noise noise(rng);
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            uint8_t* out = scan.bytes.data() + (size_t{r} * width + c) * ch;
            // Paper pixels are copied as they are, since they already carry their noise. Whatever
            // part of the paper lies beyond the scan's size is cut off.
            if (c >= x && c < x + paper.width && r >= y && r < y + paper.height) {
                const uint8_t* in =
                    paper.bytes.data() + (size_t{r - y} * paper.width + (c - x)) * ch;
                std::copy(in, in + ch, out);
                continue;
            }
            double level = black ? backing : l.paper[0];
            if (!black) {
                // The paper's edge casts a shadow onto the white backing.
                const auto dx =
                    c < x ? x - c : (c >= x + paper.width ? c - (x + paper.width) + 1 : 0);
                const auto dy =
                    r < y ? y - r : (r >= y + paper.height ? r - (y + paper.height) + 1 : 0);
                // The larger of the two distances gives the shadow square corners. It is at least
                // 1 here, because a pixel at distance 0 both ways is paper and was copied above;
                // so d - 1 cannot wrap.
                const uint32_t d = std::max(dx, dy);
                // The shadow is deepest next to the paper and fades evenly. With a depth of 50 and
                // 5 pixels, the levels drop by 50, 40, 30, 20 and 10, and the sixth pixel is plain
                // backing.
                if (d <= shadow) level -= shadow_depth * (1.0 - double(d - 1) / shadow);
            }
            for (uint32_t k = 0; k < ch; ++k) {
                // The white backing takes the paper's own tint, so that only the shadow tells the
                // two apart; the black one is neutral.
                const double tint = black ? 0 : l.paper[k] - l.paper[0];
                out[k] = clamp_level(level + tint + (black ? 3.0 : l.noise) * noise.next());
            }
        }
    }
    return scan;
}

// Dust: a few specks of up to a third of a millimetre.
void dust(PageImage& image, Rng& rng) {
    const uint32_t count = 5 + rng.below(15);
    // 0.3 mm in pixels: 2 at 150 dpi, 4 at 300 and 7 at 600.
    const uint32_t most = std::max<uint32_t>(1, pixels(0.3 / 25.4, image.dpi));
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t size = 1 + rng.below(most);
        // Leaving the speck's size out of the range keeps it wholly inside the image, which must
        // be larger than the speck.
        const uint32_t x0 = rng.below(image.width - size), y0 = rng.below(image.height - size);
        const auto level = static_cast<uint8_t>(rng.uniform(40, 130));
        for (uint32_t y = y0; y < y0 + size; ++y) {
            for (uint32_t x = x0; x < x0 + size; ++x) {
                for (uint32_t k = 0; k < image.channels; ++k) {
                    image.bytes[(size_t{y} * image.width + x) * image.channels + k] = level;
                }
            }
        }
    }
}

PageImage binarised(PageImage image) {
    // Leaves only 0 and 255, so a later cut at the same threshold changes nothing. The image is
    // passed by value and the caller's one stays as it was.
    for (uint8_t& v : image.bytes) v = v < 128 ? 0 : 255;
    image.bw_threshold = 128;
    return image;
}

// Removes from a 1-bit page every ink part small enough to pass for a
// speck, so that the page's own print is never a despeckling target.
void drop_small_parts(PageImage& image, uint32_t size) {
    // In the mask 1 stands for ink. The pixel index leaves channels out, so the image must have a
    // single one.
    Pix mask = checked(pixCreate(int(image.width), int(image.height), 1));
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (image.bytes[size_t{y} * image.width + x] == 0)
                pixSetPixel(mask.get(), int(x), int(y), 1);
    l_int32 changed = 0;
    // Selects the connected parts, diagonal contact included, whose width and height are both at
    // most size. For size 3, a 3 x 3 dot is selected and then erased, while a 2 x 4 stroke stays.
    Pix small = checked(pixSelectBySize(mask.get(), int(size), int(size), 8, L_SELECT_IF_BOTH,
                                        L_SELECT_IF_LTE, &changed));
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            l_uint32 v = 0;
            pixGetPixel(small.get(), int(x), int(y), &v);
            if (v) image.bytes[size_t{y} * image.width + x] = 255;
        }
    }
}

// Puts 30 to 59 black specks of up to most pixels a side on white places of a one-channel page. It
// must run after drop_small_parts, which would otherwise erase them again.
void add_specks(PageImage& image, uint32_t most, Rng& rng) {
    const uint32_t count = 30 + rng.below(30);
    const uint32_t clear = 3;
    auto free_at = [&](uint32_t x0, uint32_t y0, uint32_t size) {
        // Tested first because the loops below subtract clear from unsigned coordinates, which
        // would wrap near the left or top edge.
        if (x0 < clear || y0 < clear || x0 + size + clear >= image.width ||
            y0 + size + clear >= image.height) {
            return false;
        }
        // Demands a white border of 3 pixels around the speck. Specks already set count as ink
        // here, so a new one can touch neither print nor another speck and grow into a larger
        // part.
        for (uint32_t y = y0 - clear; y < y0 + size + clear; ++y)
            for (uint32_t x = x0 - clear; x < x0 + size + clear; ++x)
                if (image.bytes[size_t{y} * image.width + x] == 0) return false;
        return true;
    };
    // The limit on tries ends the loop on a crowded page, which then gets fewer specks than count.
    for (uint32_t n = 0, tries = 0; n < count && tries < 10000; ++tries) {
        const uint32_t size = 1 + rng.below(most);
        const uint32_t x0 = rng.below(image.width), y0 = rng.below(image.height);
        if (!free_at(x0, y0, size)) continue;
        for (uint32_t y = y0; y < y0 + size; ++y)
            for (uint32_t x = x0; x < x0 + size; ++x)
                // A speck is irregular, but reaches across its full size.
                if (y == y0 || x == x0 || rng.below(3) != 0)
                    image.bytes[size_t{y} * image.width + x] = 0;
        ++n;
    }
}

uint32_t page_seed(uint32_t seed, PageClass kind, int index) {
    // Unsigned arithmetic wraps by definition. Within one seed, classes lie 7919 apart and pages 1
    // apart, so no two pages share a value while a class has fewer than 7919 pages.
    return seed * 2654435761u + static_cast<uint32_t>(kind) * 7919u + static_cast<uint32_t>(index);
}

// Runs parallel to names: class_from_name pairs the two by position, while class_name uses the
// enum's value as the index. The enum and both arrays must therefore keep one order.
constexpr std::array<PageClass, 12> classes = {
    PageClass::skewed,        PageClass::straight,      PageClass::photo,
    PageClass::blank,         PageClass::show_through,  PageClass::near_blank,
    PageClass::black_backing, PageClass::white_backing, PageClass::upside_down,
    PageClass::sideways,      PageClass::specked,       PageClass::document};

constexpr std::array<const char*, 12> names = {
    "skewed",        "straight",      "photo",       "blank",    "show_through", "near_blank",
    "black_backing", "white_backing", "upside_down", "sideways", "specked",      "document"};

// Draws a page of text, turned by whole quarters and then by a small angle in degrees. The box is
// measured before either turn, so ink may be asked for only when both are zero.
PageImage text_page(const Truth& t, Rng& rng, double angle, int quarter_turns, Rect* ink) {
    const Inches size = text_page_size(t.dpi);
    Pix drawing = text_drawing(size.width, size.height, body_size(rng), rng);
    drawing = at_dpi(std::move(drawing), pixels(size.width, t.dpi), pixels(size.height, t.dpi));
    if (ink) *ink = ink_box(drawing.get());
    if (quarter_turns) drawing = checked(pixRotateOrth(drawing.get(), quarter_turns));
    if (angle != 0.0) {
        // The rotation keeps the image's size, so corners turned outwards are lost, and the gaps
        // are filled with 255, paper. Levels and noise come afterwards, as interpolation would
        // smooth the noise.
        drawing = checked(
            pixRotateAMGray(drawing.get(), static_cast<l_float32>(angle * M_PI / 180), 255));
    }
    const Levels l = levels_for(rng);
    return scanned(drawing.get(), t.channels, t.dpi, l, rng);
}

}  // namespace

const char* class_name(PageClass kind) {
    return names[static_cast<size_t>(kind)];
}

bool class_from_name(const std::string& name, PageClass& kind) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) {
            kind = classes[i];
            return true;
        }
    }
    return false;
}

// Decides what each page will be without drawing anything; the ink and paper boxes are left for
// render to fill in.
std::vector<Truth> list_pages(uint32_t seed) {
    std::vector<Truth> pages;
    for (PageClass kind : classes) {
        for (int i = 0; i < pages_per_class; ++i) {
            Rng rng(page_seed(seed, kind, i));
            Truth t;
            t.kind = kind;
            t.name = std::string(class_name(kind)) + "-" + std::to_string(i);
            // Resolution repeats every 3 pages and colour every 4, so 12 pages in a row hold each
            // pairing. Page 7, for example, is 300 dpi in colour.
            t.dpi = std::array<uint32_t, 3>{150, 300, 600}[static_cast<size_t>(i % 3)];
            t.channels = (i % 4 == 3 || kind == PageClass::photo) ? 3 : 1;
            switch (kind) {
                case PageClass::skewed: {
                    // Evenly over the range, with both ends, and never straight.
                    double a = -10.0 + 20.0 * i / (pages_per_class - 1) + rng.uniform(-0.3, 0.3);
                    // The random shift can carry the end pages past the range, say to -10.2; the
                    // clamp brings them back to -10. The division above needs pages_per_class to
                    // be more than 1.
                    a = std::clamp(a, -10.0, 10.0);
                    // An angle too close to zero is replaced by one from 0.3 to 0.8. The extra
                    // draw affects no other page, as each has its own generator.
                    if (std::fabs(a) < 0.3) a = 0.3 + rng.uniform(0, 0.5);
                    t.skew_degrees = a;
                    break;
                }
                case PageClass::upside_down:
                    t.turns_to_upright = 2;
                    break;
                case PageClass::sideways:
                    t.turns_to_upright = i % 2 ? 1 : 3;
                    break;
                case PageClass::blank:
                case PageClass::show_through:
                    t.blank = true;
                    break;
                case PageClass::specked:
                    // Overrides the colour chosen above, because the specked page's helpers
                    // address one byte per pixel.
                    t.channels = 1;
                    t.speck_size = 3;
                    break;
                default:
                    break;
            }
            pages.push_back(t);
        }
    }
    return pages;
}

// Draws the page a truth describes and returns it with a completed copy of that truth. Only the
// classes that measure boxes fill them in; the turned and skewed pages, for instance, get no ink
// box.
Page render(const Truth& truth, uint32_t seed) {
    // The page's number is read back from its name, which must end in a dash and digits, as
    // list_pages writes it; otherwise stoi throws.
    const int index = std::stoi(truth.name.substr(truth.name.rfind('-') + 1));
    // The changed seed starts another sequence than list_pages used for this page, so the drawing
    // does not repeat the draws behind the angle.
    Rng rng(page_seed(seed, truth.kind, index) ^ 0x5a5a5a5au);
    Page page;
    page.truth = truth;
    Truth& t = page.truth;
    switch (t.kind) {
        case PageClass::skewed:
            page.image = text_page(t, rng, t.skew_degrees, 0, nullptr);
            break;
        case PageClass::straight:
            page.image = text_page(t, rng, 0.0, 0, &t.ink);
            break;
        case PageClass::upside_down:
        case PageClass::sideways:
            // Turned by the opposite of what brings it upright.
            page.image = text_page(t, rng, 0.0, (4 - t.turns_to_upright) % 4, nullptr);
            break;
        case PageClass::photo: {
            const Inches size = text_page_size(t.dpi);
            const uint32_t w = pixels(size.width, t.dpi), h = pixels(size.height, t.dpi);
            Pix rgb = checked(pixCreate(int(w), int(h), 32));
            picture(rgb.get(), 0, 0, int(w), int(h), rng);
            const Levels l = levels_for(rng);
            page.image = scanned(rgb.get(), t.channels, t.dpi, l, rng);
            break;
        }
        case PageClass::blank:
        case PageClass::show_through:
        case PageClass::near_blank: {
            const Inches size = blank_page_size(t.dpi);
            const auto w300 = uint32_t(std::lround(size.width * 300));
            const auto h300 = uint32_t(std::lround(size.height * 300));
            Pix drawing = blank_canvas(w300, h300);
            // Each kind at each resolution: the kind steps every third page.
            const int kind = (index / 3) % 3;
            // Together with the resolution, which changes on every page, nine pages in a row cover
            // all three kinds at all three resolutions: page 4 is a signature at 300 dpi.
            if (t.kind == PageClass::near_blank && kind == 0) {
                text_line(drawing.get(), 10, int(w300 / 10), int(h300 / 5),
                          "Kindly reply by July 2026 to the address above");
            } else if (t.kind == PageClass::near_blank && kind == 1) {
                signature(drawing.get(), int(w300 / 2), int(h300 * 2 / 3), int(w300 / 3),
                          int(h300 / 16), rng);
            } else if (t.kind == PageClass::near_blank) {
                // The number stands half an inch above the lower edge.
                text_line(drawing.get(), 10, int(w300 / 2), int(h300 - 150),
                          std::to_string(2 + index));
            } else if (t.kind == PageClass::show_through) {
                // The front's print seen through the paper: mirrored, faint.
                Pix front = blank_canvas(w300, h300);
                text_block(front.get(), 10, int(w300 / 10), int(h300 / 10), int(w300 * 9 / 10),
                           int(h300 * 9 / 10), rng);
                Pix mirrored = checked(pixFlipLR(nullptr, front.get()));
                // Maps the range -2000 to 255 evenly onto 0 to 255, so white stays white and black
                // rises to about 226. With ink 30 and paper 245 that print ends up near 220.
                Pix faint = checked(pixGammaTRC(nullptr, mirrored.get(), 1.0f, -2000, 255));
                drawing = std::move(faint);
            }
            drawing =
                at_dpi(std::move(drawing), pixels(size.width, t.dpi), pixels(size.height, t.dpi));
            // Measured after scaling, so that it is in the page's pixels, and before the dust,
            // which must not count as ink.
            if (t.kind == PageClass::near_blank) t.ink = ink_box(drawing.get());
            const Levels l = levels_for(rng);
            page.image = scanned(drawing.get(), t.channels, t.dpi, l, rng);
            dust(page.image, rng);
            break;
        }
        case PageClass::black_backing:
        case PageClass::white_backing: {
            const Inches size = text_page_size(t.dpi);
            const uint32_t w = pixels(size.width, t.dpi), h = pixels(size.height, t.dpi);
            const auto pw = uint32_t(w * rng.uniform(0.72, 0.9));
            // Half the sheets are as long as the scan: no backing above or below.
            const uint32_t ph = index % 2 ? h : uint32_t(h * rng.uniform(0.85, 0.95));
            // Both lengths are the sheet's inches, from its pixels at the page's resolution.
            // at_dpi then restores exactly pw by ph, the size that goes into the truth.
            Pix drawing = text_drawing(pw * 300.0 / t.dpi / 300.0, ph * 300.0 / t.dpi / 300.0,
                                       body_size(rng), rng);
            drawing = at_dpi(std::move(drawing), pw, ph);
            const Levels l = levels_for(rng);
            const PageImage paper = scanned(drawing.get(), t.channels, t.dpi, l, rng);
            // Near the middle, moved by at most 30 percent of one side's free space. With 100
            // pixels to spare, x lies between 35 and 65 and the sheet stays inside the scan.
            const auto x = uint32_t((w - pw) / 2 + rng.uniform(-0.3, 0.3) * (w - pw) / 2);
            const uint32_t y = ph == h ? 0 : uint32_t(rng.uniform(0.2, 0.8) * (h - ph));
            page.image = on_backing(paper, w, h, x, y, t.kind == PageClass::black_backing, l, rng);
            t.has_paper_edge = true;
            t.paper = {x, y, pw, ph};
            Rect ink = ink_box(drawing.get());
            // The box was measured on the sheet alone; adding its position turns it into scan
            // coordinates.
            t.ink = {ink.x + x, ink.y + y, ink.width, ink.height};
            break;
        }
        case PageClass::specked: {
            const Inches size = text_page_size(t.dpi);
            const int sizes[] = {14, 12, 10};
            Pix drawing =
                text_drawing(size.width, size.height, t.dpi <= 150 ? 16 : sizes[index % 3], rng);
            drawing =
                at_dpi(std::move(drawing), pixels(size.width, t.dpi), pixels(size.height, t.dpi));
            const Levels l = levels_for(rng);
            // The page's own small parts go first, then the result is copied, and specks are added
            // to the copy alone. So the specks are the only difference between image and clean,
            // and both steps use the same size.
            page.clean = binarised(scanned(drawing.get(), 1, t.dpi, l, rng));
            drop_small_parts(page.clean, t.speck_size);
            page.image = page.clean;
            add_specks(page.image, t.speck_size, rng);
            t.ink = ink_box(drawing.get());
            break;
        }
        case PageClass::document: {
            const Inches size = text_page_size(t.dpi);
            const uint32_t w = pixels(size.width, t.dpi), h = pixels(size.height, t.dpi);
            const auto w300 = int(std::lround(size.width * 300)),
                       h300 = int(std::lround(size.height * 300));
            const Levels l = levels_for(rng);
            // 0 is a report, 1 a form, 2 a receipt and 3 a picture with a caption. list_pages
            // gives colour to the same every fourth page, so the picture is a colour scan.
            const int kind = index % 4;
            if (kind == 2) {
                // A receipt: a narrow slip on the black backing.
                const auto pw = uint32_t(w * 0.45), ph = uint32_t(h * 0.9);
                // The slip is drawn at 300 ppi, so its page pixels are converted first. At 600 dpi
                // a slip of 405 pixels is drawn 202 wide, and at_dpi brings it back to exactly
                // 405.
                Pix slip = blank_canvas(uint32_t(pw * 300 / t.dpi), uint32_t(ph * 300 / t.dpi));
                text_line(slip.get(), 12, 20, 60, "RECEIPT");
                text_block(slip.get(), 6, 20, 90, int(pw * 300 / t.dpi) - 20,
                           int(ph * 300 / t.dpi) - 20, rng);
                slip = at_dpi(std::move(slip), pw, ph);
                const PageImage paper = scanned(slip.get(), t.channels, t.dpi, l, rng);
                const uint32_t x = (w - pw) / 2, y = (h - ph) / 3;
                page.image = on_backing(paper, w, h, x, y, true, l, rng);
                t.has_paper_edge = true;
                t.paper = {x, y, pw, ph};
                const Rect ink = ink_box(slip.get());
                t.ink = {ink.x + x, ink.y + y, ink.width, ink.height};
                break;
            }
            Pix drawing;
            if (kind == 0) {
                drawing = blank_canvas(uint32_t(w300), uint32_t(h300));
                const int m = w300 / 10;
                text_line(drawing.get(), 20, m, m + 60, "Weekly Report");
                text_block(drawing.get(), 10, m, m + 100, w300 - m, h300 * 3 / 4, rng);
                text_block(drawing.get(), 6, m, h300 * 3 / 4 + 20, w300 - m, h300 - m, rng);
            } else if (kind == 1) {
                drawing = blank_canvas(uint32_t(w300), uint32_t(h300));
                form(drawing.get(), w300, h300, rng);
            } else {
                drawing = checked(pixCreate(w300, h300, 32));
                // White in all three colours; the lowest byte is not one of them. A new PIX would
                // be black.
                pixSetAllArbitrary(drawing.get(), 0xffffff00);
                const int m = w300 / 10;
                picture(drawing.get(), m, m, w300 - 2 * m, h300 / 2, rng);
                Pix caption = blank_canvas(uint32_t(w300), uint32_t(h300 / 2 - m));
                text_block(caption.get(), 8, m, 20, w300 - m, h300 / 2 - 2 * m, rng);
                // pixRasterop needs both images at the same depth, so the grey caption is widened
                // to 32 bits. It fills the sheet below the picture: on 750 x 900 the picture ends
                // at row 525 and the caption takes the other 375.
                Pix caption32 = checked(pixConvertTo32(caption.get()));
                pixRasterop(drawing.get(), 0, h300 / 2 + m, w300, h300 / 2 - m, PIX_SRC,
                            caption32.get(), 0, 0);
            }
            drawing = at_dpi(std::move(drawing), w, h);
            t.ink = ink_box(drawing.get());
            page.image = scanned(drawing.get(), t.channels, t.dpi, l, rng);
            break;
        }
    }
    return page;
}

// Makes a whole Letter scan of an 8 x 10.5 inch sheet on black backing, turned by 4 degrees. The
// seed is fixed, so equal arguments give the same page. Its name has no number, so its truth
// cannot be passed to render.
Page letter_sample(uint32_t dpi, uint32_t channels) {
    Rng rng(default_seed);
    Page page;
    page.truth.name = "letter";
    page.truth.kind = PageClass::skewed;
    page.truth.dpi = dpi;
    page.truth.channels = channels;
    page.truth.skew_degrees = 4.0;
    const uint32_t w = pixels(8.5, dpi), h = pixels(11.0, dpi);
    const uint32_t pw = pixels(8.0, dpi), ph = pixels(10.5, dpi);
    // 8 x 10.5 inches at 300 ppi; the text positions below are in these pixels.
    Pix drawing = blank_canvas(2400, 3150);
    text_line(drawing.get(), 20, 240, 300, "Weekly Report");
    text_block(drawing.get(), 10, 240, 360, 2160, 2400, rng);
    text_block(drawing.get(), 6, 240, 2450, 2160, 2900, rng);
    drawing = at_dpi(std::move(drawing), pw, ph);
    const Levels l = levels_for(rng);
    const PageImage paper = scanned(drawing.get(), channels, dpi, l, rng);
    PageImage flat = on_backing(paper, w, h, (w - pw) / 2, (h - ph) / 2, true, l, rng);
    // Fed at an angle: the whole view turns, the backing fills in.
    Pix pix = checked(pixCreate(int(w), int(h), channels == 1 ? 8 : 32));
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = flat.bytes.data() + (size_t{y} * w + x) * channels;
            l_uint32 v = p[0];
            if (channels == 3) composeRGBPixel(p[0], p[1], p[2], &v);
            pixSetPixel(pix.get(), int(x), int(y), v);
        }
    }
    // Must stay the same angle as skew_degrees above.
    const auto radians = static_cast<l_float32>(4.0 * M_PI / 180);
    // The corners opened by the turn get level 25, which is 0x19 in each colour byte and lies
    // within the range on_backing draws for black. This fill carries no noise.
    pix = checked(channels == 1 ? pixRotateAMGray(pix.get(), radians, 25)
                                : pixRotateAMColor(pix.get(), radians, 0x19191900));
    // Copies size, channels and resolution along; the loop then overwrites every byte with the
    // turned picture.
    page.image = flat;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix.get(), int(x), int(y), &v);
            uint8_t* p = page.image.bytes.data() + (size_t{y} * w + x) * channels;
            if (channels == 1) {
                p[0] = uint8_t(v);
            } else {
                l_int32 r, g, b;
                extractRGBValues(v, &r, &g, &b);
                p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
            }
        }
    }
    return page;
}

}  // namespace velmo::cleanup_pages
