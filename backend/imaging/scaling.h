// The per-row stages of scaling: the column tables, dropping columns and
// lines, widening rows and interpolating lines. Each stage takes the row
// geometry and the tables of its scan, and a line in and a line out.
#pragma once

#include <cstdint>
#include <memory>

#include "backend/core/handle.h"
#include "backend/core/page_tables.h"
#include "backend/imaging/scale_plans.h"

namespace velmo {

// What the row stages need to know of a page, taken once when the
// processing thread starts it.
struct RowGeometry {
    uint32_t device_columns = 0;  // pixels of a device row
    uint32_t image_columns = 0;   // requested pixels of an image row
    uint32_t pixel_bytes = 1;     // bytes of a device pixel: 1 grey, 3 colour
    int add_pixel = 0;            // < 0: a device row lacks that many pixels
    float x_zoom = 1.0f;
    bool to_bw = false;  // grey rows packed to black/white
    // A black/white page made as the grey rows it would be packed from (the
    // clean-up packs them afterwards): every choice of pixels and lines is
    // the black/white one, only the packing is left out.
    bool keep_grey = false;
    uint8_t threshold = kDefaultBwThreshold;  // black/white: a grey byte below is black
};

// The geometry of the page the handle is about to process.
RowGeometry row_geometry(const SaneLayerDevice& handle);

// The column tables of one scan, with their block layouts and the line
// count of the vertical drop. Built, used and freed by the processing
// thread of the page that scales; nothing is shared with another scan.
struct ScaleTables {
    // One byte per device column: 1 = dropped when downscaling
    // (delete_table); the number of interpolated pixels after the column
    // when upscaling (insert_table).
    std::unique_ptr<uint8_t[]> delete_table;
    std::unique_ptr<uint8_t[]> insert_table;
    std::unique_ptr<scale_plans::DropPlan> drop_plan;
    std::unique_ptr<scale_plans::WidenPlan> widen_plan;
    // The whole count of dropped lines reached so far in this image.
    int deleted_lines_reached = 0;
};

// Builds the table from the geometry's zoom and widths (replacing the
// previous one): 1, or 0 (logged) when the table cannot be allocated.
int FillDeleteTable(ScaleTables& tables, const RowGeometry& geometry);
int FillInsertTable(ScaleTables& tables, const RowGeometry& geometry);

// 1 when the 1-based device line n is dropped at zoom. Keeps the last whole
// count it reached in tables between calls; line 1 starts a new image.
int delete_this_line(ScaleTables& tables, int n, float zoom);
// Compacts row (length bytes) in place, dropping the columns delete_table
// marks; pixel_bytes 1 grey, 3 colour, 0 grey for black/white (the dropped
// columns vote on their kept neighbour by threshold). Then corrects the
// kept bytes with the page's tables (correct_row). Result 1.
int scaleDOWN_a_row(const ScaleTables& tables, const PageTables& page, uint8_t threshold,
                    uint8_t* row, uint32_t length, uint32_t drop, uint32_t pixel_bytes);
// Widens the corrected device row src (device_columns pixels) into out:
// out_width bytes, the image row for grey and colour, image_columns grey
// bytes for black/white. A short device row (add_pixel < 0) is completed at
// its right end. 0, or 10 when out is null or there is no insert_table.
int ScaleUP_a_row(const ScaleTables& tables, const RowGeometry& geometry, const uint8_t* src,
                  uint8_t* out, uint32_t out_width);
// In the image's line table: moves line i down to i + n and fills lines
// i .. i + n - 1 (row_bytes each) between line i - 1 and it (bit by bit for
// black/white). Result 0.
int insert_lines(uint8_t* const* lines, uint32_t row_bytes, bool bw, int i, int n);
// The same for the grey rows of a black/white page kept as grey: where the
// black/white lines would take either row's black, the grey ones take the
// darker of the two rows' pixels.
int insert_grey_of_bw_lines(uint8_t* const* lines, uint32_t row_bytes, int i, int n);

}  // namespace velmo
