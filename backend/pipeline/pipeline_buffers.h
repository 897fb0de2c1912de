// The per-scan buffers of the pipeline. They are process-wide because one
// scan runs in the process at a time. The read thread owns the raw ring, the
// processing thread the image ring and its helper rows; whatever a stopped
// thread leaves behind is released by end_scan once both are joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "backend/core/handle.h"

namespace velmo {

// The raw ring: ring lines of dev_line_len bytes, and the table of one
// pointer per device line (handle->rawdata_lines points into it).
extern std::unique_ptr<uint8_t[]> g_RawData;
// The image ring: image_block_count lines of bytes_per_row bytes.
extern std::unique_ptr<uint8_t[]> g_ProcessImage;
// A grey row of requested WidthPixels bytes for black/white scans.
extern std::unique_ptr<uint8_t[]> g_BWRow;
// The device line black/white downscaling keeps as its candidate output.
extern std::unique_ptr<uint8_t[]> g_bw_candidate_row;
// Delivery cursor: bytes of line imagedata_start already delivered.
extern uint32_t g_image_line_offset;
// Published lines the producer always reaches before it waits for room
// (0 until the processing thread has sized the ring). A delivery call never
// waits for more: the producer could not publish it.
extern std::atomic<uint32_t> g_image_reachable_lines;

// Allocates the raw ring and fills handle->rawdata_lines; false (nothing
// kept) when memory is short.
bool allocate_raw_ring(SaneLayerDevice* handle, uint32_t ring_lines);
void free_raw_ring(SaneLayerDevice* handle);

// Allocates the image ring (with the black/white rows when to_bw is set)
// and fills handle->image_lines; false (nothing kept) when memory is short.
bool allocate_image_ring(SaneLayerDevice* handle, uint32_t ring_lines);
// Frees the image ring's buffers (image_lines null) and marks the image gone.
void free_image_ring(SaneLayerDevice* handle);
// Whether the processing thread has freed (or failed to allocate) this
// scan's image. image_lines alone cannot tell: it is null too before the
// ring is allocated, and a fast device may finish before that.
bool image_gone();
// Before a scan: no image yet.
void forget_image(SaneLayerDevice* handle);

}  // namespace velmo
