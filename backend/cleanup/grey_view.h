// A grey copy of a side, the form every judgement of the clean-up works on:
// colour sides are judged by their luminance, so that one threshold serves
// both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backend/cleanup/page_cleanup.h"

namespace velmo::cleanup {

struct Box {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const Box&) const = default;
};

struct GreyView {
    std::vector<uint8_t> pixels;  // width * height, top row first
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dpi = 0;

    uint8_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// The grey of one RGB pixel: Rec. 601 weights in eighths of 256, what a
// scanner's grey mode gives. The weighted sum fits 16 bits, which lets the
// compiler widen a loop of these over many pixels at once.
inline uint8_t luminance(const uint8_t* rgb) {
    const auto sum = static_cast<uint16_t>(rgb[0] * 77u + rgb[1] * 150u + rgb[2] * 29u);
    return static_cast<uint8_t>(sum >> 8);
}

GreyView grey_of(const SideImage& side);

// The level of the paper: a high percentile of the side's histogram, so
// that ink, specks and a dark backing around a larger paper do not pull it.
uint8_t paper_level(const GreyView& grey, const Box& region);

// The level below which a pixel counts as ink on paper of this level: well
// below the paper, so that show-through and shading do not count.
uint8_t ink_threshold(uint8_t paper);

// Millimetres to whole pixels at the side's resolution (at least one).
uint32_t mm_to_pixels(double mm, uint32_t dpi);

}  // namespace velmo::cleanup
