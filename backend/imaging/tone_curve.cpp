// The brightness/contrast curve and the tables made from it.
#include "backend/imaging/tone_curve.h"

#include <algorithm>

namespace velmo {
namespace {

// Rounds n / 100 half up, for negative n too.
int32_t round_hundredths(int32_t n) {
    // The added 50 turns rounding half up into a floor division by 100.
    const int32_t shifted = n + 50;
    // C++ division truncates toward zero, so the negative branch builds the floor by hand: n =
    // -150 gives shifted -100 and a result of -1, n = -151 gives -101 and -2.
    return shifted >= 0 ? shifted / 100 : -((-shifted + 99) / 100);
}

}  // namespace

uint8_t tone_value(const ToneCurve& curve, uint8_t value) {
    const int32_t v = 128 + round_hundredths((int32_t{value} - 128) * (100 + curve.contrast) +
                                             128 * curve.brightness);
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

std::shared_ptr<const ToneTable> make_tone_table(const ToneCurve& curve) {
    if (curve.identity()) return nullptr;
    auto table = std::make_shared<ToneTable>();
    for (int n = 0; n < 256; ++n) {
        table->bytes[n] = tone_value(curve, static_cast<uint8_t>(n));
        table->wide[n] = table->bytes[n];
    }
    return table;
}

GammaTable compose(const ToneCurve& curve, const GammaTable& gamma) {
    GammaTable out{};
    for (std::size_t n = 0; n < out.size(); ++n) out[n] = tone_value(curve, gamma[n]);
    return out;
}

uint8_t threshold_through(const ToneCurve& curve, uint8_t threshold) {
    // The curve never decreases, so the first byte to reach threshold is the boundary. With
    // contrast 0 and brightness 50 each unclamped value rises by 64, and threshold 128 comes back
    // as 64.
    for (int v = 0; v < 256; ++v) {
        if (tone_value(curve, static_cast<uint8_t>(v)) >= threshold) return static_cast<uint8_t>(v);
    }
    return 255;
}

}  // namespace velmo
