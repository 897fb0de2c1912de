// The five line producers of the processing thread, one per scale type and
// data type. Each runs inside the line loop and returns when the image is
// complete or the loop stopped.
#pragma once

#include <cstdint>

#include "backend/core/handle.h"
#include "backend/imaging/scaling.h"

namespace velmo {

// geometry is the page's (row_geometry), tables the column tables the
// processing thread built for it.
void ScaleNONE_Gray_RGB(SaneLayerDevice* handle);
void ScaleNONE_BW(SaneLayerDevice* handle, const RowGeometry& geometry);
void ScaleDOWN_Gray_RGB(SaneLayerDevice* handle, const RowGeometry& geometry, ScaleTables& tables);
void ScaleDOWN_BW(SaneLayerDevice* handle, const RowGeometry& geometry, ScaleTables& tables);
void ScaleUP(SaneLayerDevice* handle, const RowGeometry& geometry, ScaleTables& tables);

// Colour and gamma correction of a device row in place, by the requested
// data type; black/white rows are not corrected.
void correct_device_row(const SaneLayerDevice* handle, uint8_t* row);

}  // namespace velmo
