// Which side of which document a page scans: what the scanner has on the
// glass or pulled from the feeder when a start command comes. The test
// chart ignores it (the chart is a function of the page number); document
// images are chosen and turned by it.
#pragma once

#include <cstdint>

namespace velmo::vscan {

enum class PagePath : uint8_t { glass, feeder };

// How the sheets in the feeder are printed, which decides how a reversing
// feeder delivers their backs: top to top (turned over along the side, as
// a book) comes out of it upside down, top to bottom (turned over along
// the top edge, as a wall calendar) upright.
enum class DuplexLayout : uint8_t { top_to_top, top_to_bottom };

struct PageSide {
    PagePath path = PagePath::glass;
    // glass: the glass scan, from 0 since the scanner came up; feeder: the
    // sheet, from 0 in the order the feeder pulled them.
    uint32_t number = 0;
    bool back = false;
    // The side goes out turned half round, as the back of a top-to-top
    // sheet leaves a reversing feeder.
    bool upside_down = false;
};

}  // namespace velmo::vscan
