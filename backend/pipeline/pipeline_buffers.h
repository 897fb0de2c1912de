// The page's views of the rings the handle's scan keeps for its job. The
// read thread lays the raw ring, the processing thread the image ring and
// its helper rows; the memory stays with the scan until end_job, so the
// pages of a feeder job reuse it.
#pragma once

#include <cstdint>

#include "backend/core/handle.h"

namespace velmo {

// Lays the raw ring for the page and fills handle->scan.page.rawdata_lines;
// NO_MEM (no view) when memory is short. Read thread.
SANE_Status allocate_raw_ring(SaneLayerDevice* handle, uint32_t ring_lines);
// The page is done with the raw ring: the view goes, the memory stays.
void free_raw_ring(SaneLayerDevice* handle);

// Lays the image ring (with the black/white rows when to_bw is set) and
// fills handle->scan.page.image_lines; NO_MEM (no view) when memory is
// short. Processing thread.
SANE_Status allocate_image_ring(SaneLayerDevice* handle, uint32_t ring_lines);
// The processing thread is done with the image: it is marked gone. The view
// stays until end_page, so that a delivery copy that came before the mark
// never loses its lines.
void free_image_ring(SaneLayerDevice* handle);
// Whether the processing thread has ended (or failed to lay) this page's
// image. image_lines alone cannot tell: it is null too before the ring is
// laid, and a fast device may finish before that.
bool image_gone(const SaneLayerDevice* handle);

}  // namespace velmo
