/*
 * Builds a page's correction tables and runs device rows through them in place. Colour pages keep
 * the colour table and the curve's tone table apart, while grey pages fold the curve into one
 * gamma table, so correct_row needs a single pass.
 */
#include "backend/imaging/page_tables.h"

#include "backend/imaging/color_match.h"
#include "backend/imaging/gamma_table.h"
#include "backend/imaging/tone_curve.h"

namespace velmo {

PageTables colour_page_tables(std::shared_ptr<const ColorMatchTable> colour,
                              const ToneCurve& curve) {
    PageTables tables;
    tables.colour = std::move(colour);
    tables.tone = make_tone_table(curve);
    tables.curve = curve;
    return tables;
}

PageTables grey_page_tables(std::shared_ptr<const GammaTable> gamma, const ToneCurve& curve) {
    PageTables tables;
    tables.curve = curve;
    // An identity curve lets the page share the file's table without a copy. That pointer may be
    // null, and correct_row then leaves 1-byte rows unchanged.
    if (curve.identity()) {
        tables.gamma = std::move(gamma);
        return tables;
    }
    GammaTable base{};
    if (gamma != nullptr) {
        base = *gamma;
    } else {
        // With no file table the curve is composed with the identity, where entry 200 is 200.
        for (std::size_t n = 0; n < base.size(); ++n) base[n] = static_cast<uint8_t>(n);
    }
    tables.gamma = std::make_shared<const GammaTable>(compose(curve, base));
    return tables;
}

void correct_row(const PageTables& tables, uint32_t pixel_bytes, uint8_t* row, uint32_t pixels) {
    if (pixel_bytes == 3) {
        ColorMatch(tables.colour.get(), row, row, pixels, tables.tone.get());
    } else if (tables.gamma != nullptr) {
        apply_gamma(tables.gamma->data(), row, pixels);
    }
}

}  // namespace velmo
