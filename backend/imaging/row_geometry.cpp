// The row geometry of a page, as the handle's start laid it out.
#include "backend/imaging/scaling.h"
#include "backend/imaging/tone_curve.h"

namespace velmo {

RowGeometry row_geometry(const SaneLayerDevice& handle) {
    RowGeometry geometry;
    geometry.device_columns = handle.scan.page.plan.dev_params.WidthPixels;
    geometry.image_columns = handle.scan.page.plan.scanparams.WidthPixels;
    geometry.pixel_bytes = handle.scan.page.plan.dev_pixel_bytes;
    geometry.add_pixel = handle.scan.page.plan.add_pixel;
    geometry.x_zoom = handle.scan.page.plan.x_zoom;
    // A black/white page kept as grey for the clean-up has grey rows
    // (to_bw 0) but is made as black/white.
    geometry.keep_grey = handle.scan.page.plan.bw_kept_grey;
    geometry.to_bw = handle.scan.page.plan.to_bw != 0 || geometry.keep_grey;
    // Brightness and contrast reach black/white pages as a moved threshold.
    geometry.threshold =
        threshold_through(handle.scan.page.plan.page_tables.curve,
                          handle.scan.bw_threshold.load(std::memory_order_relaxed));
    return geometry;
}

}  // namespace velmo
