// The correction tables one page reads, taken when the page starts and
// released when it ends. The tables themselves are immutable and may be
// shared with other pages and handles; what a page holds never changes
// under it, whatever another handle loads meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace velmo {

struct ColorMatchTable;
struct ToneTable;
using GammaTable = std::array<uint8_t, 256>;

// Brightness and contrast as the front end set them, -100..100 each; 0/0
// leaves every byte as it is.
struct ToneCurve {
    int32_t brightness = 0;
    int32_t contrast = 0;
    bool identity() const { return brightness == 0 && contrast == 0; }
};

struct PageTables {
    // Colour pages: the colour-match table of the data file, and the tone
    // table applied after it (null when the curve is the identity).
    std::shared_ptr<const ColorMatchTable> colour;
    std::shared_ptr<const ToneTable> tone;
    // Grey pages: the gamma file's table with the curve composed into it.
    // Null: grey rows pass unchanged.
    std::shared_ptr<const GammaTable> gamma;
    // Black/white pages move their threshold by it.
    ToneCurve curve;
};

}  // namespace velmo
