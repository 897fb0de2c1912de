/*
 * Lays each page's raw and image lines over memory the scan keeps, and publishes them through the
 * page's view pointers. Each allocate call clears its view first and sets it again only when every
 * buffer fits, so a failed call leaves it null. The two release calls differ: the raw view is
 * nulled, while the image only gets a flag that image_gone reads back.
 */
#include "backend/pipeline/pipeline_buffers.h"

#include <cstddef>
#include <memory>
#include <new>

namespace velmo {
namespace {

// A helper row of at least bytes, kept across pages when large enough.
bool fit_row(std::unique_ptr<uint8_t[]>& row, std::size_t& capacity, std::size_t bytes) {
    if (bytes <= capacity && row) return true;
    // The new row is zeroed, but a row kept by the check above still holds the previous page's
    // bytes. A failed allocation leaves null and capacity 0, so the next call tries again.
    row.reset(new (std::nothrow) uint8_t[bytes]());
    capacity = row ? bytes : 0;
    return row != nullptr;
}

}  // namespace

SANE_Status allocate_raw_ring(SaneLayerDevice* handle, uint32_t ring_lines) {
    handle->scan.page.rawdata_lines = nullptr;
    LineRing& ring = handle->scan.raw_ring;
    if (!ring.fit(ring_lines, handle->scan.page.plan.dev_line_len,
                  handle->scan.page.plan.dev_params.Lines))
        return SANE_STATUS_NO_MEM;
    handle->scan.page.rawdata_lines = ring.lines.get();
    return SANE_STATUS_GOOD;
}

void free_raw_ring(SaneLayerDevice* handle) {
    handle->scan.page.rawdata_lines = nullptr;
}

SANE_Status allocate_image_ring(SaneLayerDevice* handle, uint32_t ring_lines) {
    handle->scan.page.image_lines = nullptr;
    Scan& scan = handle->scan;
    // A black/white page needs them also when it is kept as grey.
    if ((handle->scan.page.plan.to_bw != 0 || scan.page.plan.bw_kept_grey) &&
        (!fit_row(scan.bw_row, scan.bw_row_capacity,
                  handle->scan.page.plan.scanparams.WidthPixels + 1u) ||
         !fit_row(scan.bw_candidate_row, scan.bw_candidate_capacity,
                  std::size_t{handle->scan.page.plan.dev_params.WidthPixels} *
                          handle->scan.page.plan.dev_pixel_bytes +
                      1u))) {
        return SANE_STATUS_NO_MEM;
    }
    // When this fails, the helper rows stay with the scan for a later page.
    if (!scan.image_ring.fit(ring_lines, handle->scan.page.plan.bytes_per_row,
                             handle->scan.page.plan.scanparams.Lines)) {
        return SANE_STATUS_NO_MEM;
    }
    handle->scan.page.image_lines = scan.image_ring.lines.get();
    return SANE_STATUS_GOOD;
}

void free_image_ring(SaneLayerDevice* handle) {
    handle->scan.page.set(kImageGone);
}

bool image_gone(const SaneLayerDevice* handle) {
    return handle->scan.page.has(kImageGone);
}

}  // namespace velmo
