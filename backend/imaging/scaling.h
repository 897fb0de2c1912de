// The per-row stages of scaling: the column tables, dropping columns and
// lines, widening rows and interpolating lines.
#pragma once

#include <cstdint>
#include <memory>

#include "backend/core/handle.h"

namespace velmo {

// One byte per device column: 1 = dropped when downscaling; the number of
// interpolated pixels after the column when upscaling. Process-wide, built
// and used by the processing thread only.
extern std::unique_ptr<uint8_t[]> g_DeleteTable;
extern std::unique_ptr<uint8_t[]> g_InsertTable;

// Build the tables from the handle's zoom and widths (freeing the previous
// scan's): 1, or 0 (logged) when the table cannot be allocated.
int FillDeleteTable(SaneLayerDevice* handle);
int FillInsertTable(SaneLayerDevice* handle);
// Frees both tables.
void free_scale_tables();

// 1 when the 1-based device line n is dropped at zoom. Keeps the last whole
// count it reached between calls; line 1 starts a new image.
int delete_this_line(int n, float zoom);
// Compacts row (length bytes) in place, dropping the columns g_DeleteTable
// marks; pixel_bytes 1 grey, 3 colour, 0 grey for black/white (the dropped
// columns vote on their kept neighbour). Then corrects the kept bytes: the
// colour-match table for colour, the gamma table for grey. Result 1.
int scaleDOWN_a_row(uint8_t* row, uint32_t length, uint32_t drop, uint32_t pixel_bytes, float zoom);
// Widens the corrected device row src (device WidthPixels pixels) into out:
// out_width bytes, bytes_per_row for grey and colour, requested WidthPixels
// grey bytes for black/white. A short device row (add_pixel < 0) is
// completed at its right end. 0, or 10 when out is null.
int ScaleUP_a_row(const SaneLayerDevice* handle, const uint8_t* src, uint8_t* out,
                  uint32_t out_width);
// Moves image line i down to i + n and fills lines i .. i + n - 1 between
// image line i - 1 and it (bit by bit for black/white). Result 0.
int insert_lines(SaneLayerDevice* handle, int i, int n);

}  // namespace velmo
