// The plain per-column versions of the scaling stages. The stages in
// scaling.h give the same bytes faster; these are kept to hold them against.
#pragma once

#include <cstdint>

#include "backend/imaging/scaling.h"

namespace velmo {

int scaleDOWN_a_row_reference(const ScaleTables& tables, const PageTables& page, uint8_t threshold,
                              uint8_t* row, uint32_t length, uint32_t drop, uint32_t pixel_bytes);
int ScaleUP_a_row_reference(const ScaleTables& tables, const RowGeometry& geometry,
                            const uint8_t* src, uint8_t* out, uint32_t out_width);
int insert_lines_reference(uint8_t* const* lines, uint32_t row_bytes, bool bw, int i, int n);

}  // namespace velmo
