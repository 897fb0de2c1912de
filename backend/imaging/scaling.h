// The per-row stages of scaling: the column tables, dropping columns and
// lines, widening rows and interpolating lines.
#pragma once

#include <cstdint>

#include "backend/core/handle.h"

namespace velmo {

// One byte per device column: 1 = dropped when downscaling; the number of
// interpolated pixels after the column when upscaling. Process-wide.
extern uint8_t* g_DeleteTable;
extern uint8_t* g_InsertTable;

// Build the tables from the handle's zoom and widths: 1, or 0 (logged) when
// the table cannot be allocated.
int FillDeleteTable(SaneLayerDevice* handle);
int FillInsertTable(SaneLayerDevice* handle);
// Frees both tables.
void free_scale_tables();

// 1 when the 1-based device line n is dropped at zoom.
int delete_this_line(int n, float zoom);
// Compacts row (length bytes) in place, dropping the marked columns;
// pixel_bytes 1 grey, 3 colour, 0 grey for black/white (the vote). Result 1.
int scaleDOWN_a_row(uint8_t* row, uint32_t length, uint32_t drop, uint32_t pixel_bytes, float zoom);
// Widens the device row src into out (out_width bytes: bytes_per_row, or
// requested WidthPixels for black/white); 0, or 10 when out is null.
int ScaleUP_a_row(const SaneLayerDevice* handle, const uint8_t* src, uint8_t* out,
                  uint32_t out_width);
// Moves image line i down to i + n and fills lines i .. i + n - 1 between
// image line i - 1 and it. Result 0.
int insert_lines(SaneLayerDevice* handle, int i, int n);

}  // namespace velmo
