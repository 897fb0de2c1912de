/*
 * Draws the requested chart area upright, row by row, then builds any turned page by looking up
 * the upright source of each output pixel.
 */
#include "tests/reliability/chart_page.h"

#include "tools/virtual-scanner/core/test_chart.h"

namespace velmo::reliability {

std::vector<uint8_t> expected_grey_page(const ChartPage& page) {
    const uint32_t w = page.width, h = page.height;
    std::vector<uint8_t> upright(std::size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        vscan::chart_line(page.chart_page, page.x0, page.y0 + y, w, 1,
                          &upright[std::size_t{y} * w]);
    if (page.angle == 0) return upright;
    std::vector<uint8_t> turned(upright.size());
    // An angle other than 0, 90 or 180 is treated as 270; quarter turns swap width and height.
    const bool quarter = page.angle != 180;
    const uint32_t out_w = quarter ? h : w, out_h = quarter ? w : h;
    for (uint32_t y = 0; y < out_h; ++y)
        for (uint32_t x = 0; x < out_w; ++x) {
            uint32_t sx, sy;  // the same pixel on the upright page
            if (page.angle == 90) {
                // With w=3 and h=2, out_w is 2, so output (1,0) reads upright (0,0).
                sx = y;
                sy = out_w - 1 - x;
            } else if (page.angle == 180) {
                sx = out_w - 1 - x;
                sy = out_h - 1 - y;
            } else {
                // For the same 3x2 page out_h is 3, so output (0,0) reads upright (2,0).
                sx = out_h - 1 - y;
                sy = x;
            }
            turned[std::size_t{y} * out_w + x] = upright[std::size_t{sy} * w + sx];
        }
    return turned;
}

}  // namespace velmo::reliability
