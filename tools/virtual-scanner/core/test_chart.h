// The deterministic page the virtual scanner "sees": every byte of every
// page is a pure function of (page, device x, device y, channel), so a test
// can compute what a correct pipeline must deliver. The layout is described
// in tools/virtual-scanner/README.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo::vscan {

// Channels of a colour pixel in wire order; a grey scan delivers kGrey.
inline constexpr uint32_t kRed = 0;
inline constexpr uint32_t kGreen = 1;
inline constexpr uint32_t kBlue = 2;
inline constexpr uint32_t kGrey = 3;

// One sample of the chart. x and y are device pixels counted from the top
// left corner of the glass or feeder path (XPosition/YPosition included).
uint8_t chart(uint32_t page, uint32_t x, uint32_t y, uint32_t channel);

// One device line of `width` pixels starting at device x `x0`: colour
// (channels 3) writes R, G, B per pixel, grey (channels 1) the kGrey sample.
// Produces exactly what chart() gives, only faster.
void chart_line(uint32_t page, uint32_t x0, uint32_t y, uint32_t width, uint32_t channels,
                uint8_t* out);

}  // namespace velmo::vscan
