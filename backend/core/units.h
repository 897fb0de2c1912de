// Lengths as the front end gives them (SANE fixed-point millimetres) and as
// the scanner counts them (pixels at a resolution). Every conversion of the
// backend goes through these, so that each one rounds the same way.
#pragma once

#include <sane/sane.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace velmo {

inline constexpr double kFixedOne = 65536.0;  // SANE_Fixed units per millimetre
inline constexpr double kMmPerInch = 25.4;

constexpr double fixed_to_mm(SANE_Fixed value) {
    return value / kFixedOne;
}

// Inch sizes at 25.4 mm per inch, truncated to fixed point.
constexpr SANE_Fixed inches_to_fixed(double inches) {
    return static_cast<SANE_Fixed>(inches * kMmPerInch * kFixedOne);
}

// resolution x (length / 65536.0) / 25.4 in double precision, truncated
// toward zero; length is a difference (or a position) in fixed point. Empty
// when the result does not fit in 32 bits or is not a number, so that no
// conversion is ever undefined.
inline std::optional<int32_t> fixed_to_pixels(int64_t length, int64_t resolution) {
    double pixels =
        static_cast<double>(resolution) * (static_cast<double>(length) / kFixedOne) / kMmPerInch;
    if (!std::isfinite(pixels) || pixels <= -2147483649.0 || pixels >= 2147483648.0) return {};
    return static_cast<int32_t>(pixels);
}

}  // namespace velmo
