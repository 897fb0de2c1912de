// The bytes a grey page scanned at a native resolution must hold: the
// virtual scanner's chart, staged and turned as the driver turns pages
// (90 degrees: the top row becomes the rightmost column; 180: half turn;
// 270: the top row becomes the leftmost column).
#pragma once

#include <cstdint>
#include <vector>

namespace velmo::reliability {

struct ChartPage {
    uint32_t chart_page = 0;         // the scanner's page number
    uint32_t x0 = 0, y0 = 0;         // device position of the area
    uint32_t width = 0, height = 0;  // the page as scanned (before turning)
    int angle = 0;                   // 0, 90, 180 or 270
};

// The page as the front end receives it, row by row.
std::vector<uint8_t> expected_grey_page(const ChartPage& page);

}  // namespace velmo::reliability
