/*
 * Carries images between the backend's byte buffers and the library's word-packed PIX images, and
 * runs three operations on them. The skew search and the speck search first reduce the grey to a
 * 1-bit mask by the caller's threshold; the quarter turn instead packs the side at full depth,
 * rotates it and unpacks the result into the side. Each operation silences the library before its
 * first library call and holds its images in owning pointers, so early returns release them.
 * Results leave as plain values, pixel indices or a rewritten side.
 */
#include "backend/cleanup/leptonica_seam.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace velmo::cleanup::lept {
namespace {

// pixDestroy wants the pointer's address so that it can null it; here it nulls only the
// parameter's own copy.
struct PixDeleter {
    void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

// The library prints its complaints on stderr, where a front end's output
// may be going: silence it once for the process.
void quiet_library() {
    // The skew search may run on its own thread while the blank judgement calls small_components,
    // so two threads can arrive here together.
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// A 1-bit mask of the pixels below threshold.
Pix mask_of(const GreyView& grey, uint8_t threshold) {
    const uint32_t width = grey.width;
    const uint32_t height = grey.height;
    if (width == 0 || height == 0) return nullptr;
    Pix mask(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 1));
    if (!mask) return nullptr;
    l_uint32* data = pixGetData(mask.get());
    // Library rows are padded to whole 32-bit words, so rows are stepped by wpl, not by width.
    const auto wpl = static_cast<size_t>(pixGetWpl(mask.get()));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = grey.pixels.data() + size_t{y} * grey.width;
        l_uint32* line = data + y * wpl;
        // A word of 32 pixels at a time, without a branch per pixel.
        uint32_t x = 0;
        for (; x + 32 <= width; x += 32) {
            l_uint32 word = 0;
            // The library keeps the leftmost pixel in a word's highest bit: the first of the 32 is
            // shifted furthest, so if it alone is dark the word is 0x80000000.
            for (uint32_t k = 0; k < 32; ++k) word = word << 1 | l_uint32{row[x + k] < threshold};
            line[x >> 5] = word;
        }
        // The last partial word: at width 70, pixels 64 to 69 set the top six bits of word 2. Only
        // dark bits are written, as pixCreate hands out zeroed data.
        for (; x < width; ++x) {
            if (row[x] < threshold) line[x >> 5] |= 0x80000000u >> (x & 31);
        }
    }
    return mask;
}

Pix pix_of(const SideImage& side) {
    const auto depth = side.channels == 1 ? 8 : 32;
    Pix pix(pixCreate(static_cast<l_int32>(side.width), static_cast<l_int32>(side.height), depth));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const auto wpl = static_cast<size_t>(pixGetWpl(pix.get()));
    for (uint32_t y = 0; y < side.height; ++y) {
        const uint8_t* row = side.bytes.data() + size_t{y} * side.bytes_per_line();
        l_uint32* line = data + y * wpl;
        for (uint32_t x = 0; x < side.width; ++x) {
            if (side.channels == 1) {
                // The macro places the byte by the machine's byte order; the words cannot simply
                // be filled by copying the row.
                SET_DATA_BYTE(line, x, row[x]);
            } else {
                const uint8_t* p = row + size_t{x} * side.channels;
                line[x] = l_uint32{p[0]} << L_RED_SHIFT | l_uint32{p[1]} << L_GREEN_SHIFT |
                          l_uint32{p[2]} << L_BLUE_SHIFT;
            }
        }
    }
    return pix;
}

// Takes the size from pix, as an odd turn swaps it, but the channels from side, so pix must have
// the depth pix_of chose for that side. The side is replaced only once the new bytes are complete.
bool store(const PIX* pix, SideImage& side) {
    const auto width = static_cast<uint32_t>(pixGetWidth(pix));
    const auto height = static_cast<uint32_t>(pixGetHeight(pix));
    const l_uint32* data = pixGetData(const_cast<PIX*>(pix));
    const auto wpl = static_cast<size_t>(pixGetWpl(const_cast<PIX*>(pix)));
    std::vector<uint8_t> bytes(size_t{width} * height * side.channels);
    for (uint32_t y = 0; y < height; ++y) {
        const l_uint32* line = data + y * wpl;
        uint8_t* row = bytes.data() + size_t{y} * width * side.channels;
        for (uint32_t x = 0; x < width; ++x) {
            if (side.channels == 1) {
                row[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
            } else {
                uint8_t* p = row + size_t{x} * side.channels;
                p[0] = static_cast<uint8_t>(line[x] >> L_RED_SHIFT);
                p[1] = static_cast<uint8_t>(line[x] >> L_GREEN_SHIFT);
                p[2] = static_cast<uint8_t>(line[x] >> L_BLUE_SHIFT);
            }
        }
    }
    side.bytes = std::move(bytes);
    side.width = width;
    side.height = height;
    return true;
}

// The skew sweep runs at about 75 dpi, where it is fast; the search for
// the exact angle runs at the side's own resolution, as the library's
// searches on reduced images come out a tenth of a degree or more off.
l_int32 sweep_reduction(uint32_t dpi) {
    // Doubles while the halved resolution stays at 75 dpi or more, up to 8: 300 dpi gives 4, 200
    // gives 2, 600 gives 8, and anything under 150 stays at 1.
    l_int32 reduction = 1;
    while (reduction < 8 && dpi / static_cast<uint32_t>(reduction * 2) >= 75) reduction *= 2;
    return reduction;
}

}  // namespace

SkewFinding find_skew(const GreyView& grey, uint8_t threshold, double range_degrees) {
    quiet_library();
    SkewFinding finding;
    Pix mask = mask_of(grey, threshold);
    if (!mask) return finding;
    const l_int32 sweep = sweep_reduction(grey.dpi);
    l_float32 angle = 0.0f;
    l_float32 confidence = 0.0f;
    // Sweeps in steps of 1 degree on the reduced mask, then narrows the angle to 0.01 degree at
    // full resolution (reduction 1).
    if (pixFindSkewSweepAndSearch(mask.get(), &angle, &confidence, sweep, 1,
                                  static_cast<l_float32>(range_degrees), 1.0f, 0.01f) != 0) {
        return finding;
    }
    // The call can succeed without a usable angle; zero confidence then reports nothing found.
    finding.found = confidence > 0.0f;
    finding.degrees = angle;
    finding.confidence = confidence;
    return finding;
}

bool turn(SideImage& side, int quarter_turns) {
    quiet_library();
    Pix pix = pix_of(side);
    if (!pix) return false;
    Pix turned(pixRotateOrth(pix.get(), quarter_turns));
    if (!turned) return false;
    return store(turned.get(), side);
}

std::optional<std::vector<size_t>> small_components(const GreyView& grey, uint8_t threshold,
                                                    uint32_t max_size) {
    quiet_library();
    Pix mask = mask_of(grey, threshold);
    if (!mask) return std::nullopt;
    l_int32 changed = 0;
    const auto size = static_cast<l_int32>(max_size);
    // Keeps components within the limit in both directions: with a size of 6, a 4 by 6 speck
    // stays, while a 3 by 40 stroke is dropped.
    Pix small(
        pixSelectBySize(mask.get(), size, size, 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, &changed));
    // Failure must stay distinct from an empty list: ink_percent counts nullopt as all ink, but an
    // empty list as no dust.
    if (!small) return std::nullopt;
    std::vector<size_t> found;
    const l_uint32* data = pixGetData(small.get());
    const auto wpl = static_cast<size_t>(pixGetWpl(small.get()));
    for (uint32_t y = 0; y < grey.height; ++y) {
        const l_uint32* line = data + y * wpl;
        for (uint32_t word = 0; word < wpl; ++word) {
            // Most words are empty: a speck is rare.
            if (line[word] == 0) continue;
            // The bound stops at the row's true width, so padding bits never become indices that
            // would fall in the next row.
            for (uint32_t x = word * 32; x < std::min(grey.width, word * 32 + 32); ++x) {
                if (GET_DATA_BIT(line, x)) found.push_back(size_t{y} * grey.width + x);
            }
        }
    }
    return found;
}

}  // namespace velmo::cleanup::lept
