// velmo-chart-page: the image a front end must receive for one page of the
// virtual scanner's chart, scanned at a native resolution from device pixel
// (X0, Y0) and turned clockwise by ANGLE degrees (0, 90, 180, 270). Writes
// the raw image bytes, rows top first, to stdout.
// Usage: velmo-chart-page PAGE X0 Y0 WIDTH LINES MODE ANGLE
//   MODE: bw (grey below 128 is a black bit, 1), grey, colour
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/virtual-scanner/core/test_chart.h"

namespace {

using velmo::vscan::chart;

struct Sample {
    uint32_t page;
    uint32_t x0, y0;
    const char* mode;
    // The unturned pixel (x, y): its bytes, or for bw its bit.
    void put(uint32_t x, uint32_t y, std::vector<uint8_t>& row, uint32_t column) const {
        x += x0;
        y += y0;
        if (std::strcmp(mode, "colour") == 0) {
            for (uint32_t c = 0; c < 3; ++c) row[3 * column + c] = chart(page, x, y, c);
        } else if (std::strcmp(mode, "grey") == 0) {
            row[column] = chart(page, x, y, velmo::vscan::kGrey);
        } else if (chart(page, x, y, velmo::vscan::kGrey) < 128) {
            row[column / 8] = static_cast<uint8_t>(row[column / 8] | (0x80 >> (column % 8)));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: velmo-chart-page PAGE X0 Y0 WIDTH LINES bw|grey|colour ANGLE\n");
        return 2;
    }
    auto number = [&](int i) { return static_cast<uint32_t>(std::atoi(argv[i])); };
    Sample sample{number(1), number(2), number(3), argv[6]};
    uint32_t width = number(4), lines = number(5);
    int angle = std::atoi(argv[7]);
    bool quarter = angle == 90 || angle == 270;
    uint32_t out_width = quarter ? lines : width, out_lines = quarter ? width : lines;
    std::size_t row_bytes = std::strcmp(sample.mode, "colour") == 0 ? 3 * out_width
                            : std::strcmp(sample.mode, "grey") == 0 ? out_width
                                                                    : (out_width + 7) / 8;
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t y = 0; y < out_lines; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < out_width; ++x) {
            // The unturned position of turned pixel (x, y).
            uint32_t sx = x, sy = y;
            if (angle == 90) sx = y, sy = lines - 1 - x;
            if (angle == 180) sx = width - 1 - x, sy = lines - 1 - y;
            if (angle == 270) sx = width - 1 - y, sy = x;
            sample.put(sx, sy, row, x);
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}
