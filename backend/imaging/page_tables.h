// A page's correction tables: making them for the page's curve, and
// correcting one device row with them.
#pragma once

#include <cstdint>
#include <memory>

#include "backend/core/page_tables.h"

namespace velmo {

// A colour page: the file's colour-match table, and the curve's tone table
// applied after it.
PageTables colour_page_tables(std::shared_ptr<const ColorMatchTable> colour,
                              const ToneCurve& curve);
// A grey or black/white page: the file's gamma table, or for a curve other
// than the identity a table of the page's own with the curve composed in.
PageTables grey_page_tables(std::shared_ptr<const GammaTable> gamma, const ToneCurve& curve);

// Corrects pixels pixels of row in place: 3-byte pixels through the colour
// table and the tone table, 1-byte ones through the gamma table.
void correct_row(const PageTables& tables, uint32_t pixel_bytes, uint8_t* row, uint32_t pixels);

}  // namespace velmo
