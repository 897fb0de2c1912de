// Brightness and contrast as one curve on 8-bit values: a linear map around
// mid-grey, v -> 128 + (v - 128) * (100 + contrast) / 100 + 1.28 *
// brightness, rounded half up and clamped to 0..255. It never decreases,
// so a curve followed by a threshold is one threshold.
#pragma once

#include <cstdint>
#include <memory>

#include "backend/core/page_tables.h"

namespace velmo {

// The curve as a lookup: bytes for rows, the same values widened to 32 bits
// for the vector kernels' gathers.
struct ToneTable {
    alignas(32) int32_t wide[256];
    uint8_t bytes[256];
};

uint8_t tone_value(const ToneCurve& curve, uint8_t value);
// The curve's table; null for the identity curve.
std::shared_ptr<const ToneTable> make_tone_table(const ToneCurve& curve);
// gamma followed by the curve.
GammaTable compose(const ToneCurve& curve, const GammaTable& gamma);
// The threshold on scanned grey that marks as black exactly the bytes the
// curve takes below threshold. The smallest byte the curve takes to
// threshold or above; 255 when there is none, since a threshold byte cannot
// say 256: a pure white byte then stays white.
uint8_t threshold_through(const ToneCurve& curve, uint8_t threshold);

}  // namespace velmo
