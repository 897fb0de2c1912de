// Upscaling producer: each device row is widened, and interpolated lines
// are placed between consecutive widened rows. A row stays unpublished
// until the lines after it are made, since they are interpolated from it.
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/scaling.h"
#include "backend/pipeline/line_loop.h"
#include "backend/pipeline/pipeline_buffers.h"
#include "backend/pipeline/producers.h"
#include "backend/pipeline/upscale_rows.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

constexpr LineLoopVariant kUpLoop{"Exceed the limitation of memory\n",  "",
                                  "1--Maybe ReadData error happened\n", true,
                                  "2--Maybe ReadData error happend\n",  true};

// Widens device row k into image line i (through bw_row for black/white);
// NO_MEM when a row is missing.
SANE_Status widen_row(SaneLayerDevice* handle, const RowGeometry& geometry,
                      const ScaleTables& tables, uint8_t* raw, uint8_t* image_row) {
    // A black/white page kept as grey is widened straight into its image row.
    const bool bw = geometry.to_bw && !geometry.keep_grey;
    uint8_t* out = bw ? handle->scan.bw_row.get() : image_row;
    const uint32_t width = bw ? geometry.image_columns : handle->scan.page.plan.bytes_per_row;
    if (ScaleUP_a_row(tables, geometry, raw, out, width) == 10 || (bw && out == nullptr)) {
        DBG_ERR("Scale Up: Allocate memory failed\n");
        return SANE_STATUS_NO_MEM;
    }
    if (bw) {
        std::memset(image_row, 0, handle->scan.page.plan.bytes_per_row);
        GrayToBW(out, image_row, geometry.image_columns, 0, geometry.threshold);
    }
    return SANE_STATUS_GOOD;
}

}  // namespace

void ScaleUP(SaneLayerDevice* handle, const RowGeometry& geometry, ScaleTables& tables) {
    const auto device_lines = static_cast<int32_t>(handle->scan.page.plan.dev_params.Lines);
    const auto image_lines = static_cast<int32_t>(handle->scan.page.plan.scanparams.Lines);
    const uint32_t row = handle->scan.page.plan.bytes_per_row;
    UpscaleRows rows(handle->scan.page.plan.x_zoom, device_lines, image_lines);
    DBG_INFO("--------Scale UP gray rgb--------\n");
    DBG_INFO("width: %d\n", row);
    DBG_INFO("scanparam pixels: %d\n", handle->scan.page.plan.scanparams.WidthPixels);
    DBG_INFO("lines in FW: %d\n", device_lines);
    DBG_INFO("xzoom: %f   yzoom: %f\n", static_cast<double>(handle->scan.page.plan.x_zoom),
             static_cast<double>(handle->scan.page.plan.y_zoom));
    DBG_INFO("in_p: %d,  de_p: %f\n", rows.whole(), static_cast<double>(rows.frac()));
    DBG_INFO("image lines: %d\n", image_lines);
    DBG_INFO("----------------\n");

    LineLoop loop(handle, kUpLoop);
    int32_t i = 0;
    int32_t add_l = image_lines - device_lines;
    int32_t k = 0;
    for (; k < device_lines; ++k) {
        if (loop.cancelled()) break;
        const int32_t n = rows.step(k);
        const bool complete = i >= image_lines;
        RowInsert insert{0, false, false};
        if (!complete && k > 0) insert = rows.after(n, k, i);
        // The row and the lines after it go to image lines i .. i + n, all
        // of which must be free: counting only published lines would let
        // the inserted ones overwrite lines the front end has not taken.
        if (!complete && !loop.wait_for_room(i + insert.lines)) break;
        if (!loop.wait_for_raw_line(k)) break;
        if (complete) {
            --add_l;
            DBG_INFO("j >= h->scan.page.plan.scanparams.Lines\n");
            DBG_INFO("add line: %d(should be less than zero)\n", add_l);
            loop.publish(0, i - 1, k + 1);
            continue;
        }
        uint8_t* raw = loop.raw_line(k);
        correct_device_row(handle, raw);
        if (widen_row(handle, geometry, tables, raw, loop.image_line(i)) != SANE_STATUS_GOOD) {
            loop.fail();
            break;
        }
        if (k == 0) {
            i = 1;
            loop.publish(0, -1, 1);
            continue;
        }
        if (insert.clamped) DBG_INFO("m -- %d\n", insert.lines);
        if (insert.insert && geometry.keep_grey) {
            insert_grey_of_bw_lines(handle->scan.page.image_lines, row, i, insert.lines);
        } else if (insert.insert) {
            insert_lines(handle->scan.page.image_lines, row, geometry.to_bw, i, insert.lines);
        }
        i += insert.lines + 1;
        add_l -= insert.lines;
        uint32_t bytes = static_cast<uint32_t>(insert.lines + 1) * row;
        int32_t image_end = i - 2;
        if (i >= image_lines) {
            bytes += row;
            ++image_end;
            DBG_INFO("======== image end ==========\n");
            DBG_INFO("add_l: %d\n", add_l);
            DBG_INFO("i: %d, j: %d\n", k, i);
            DBG_INFO("dev line: %d, image line: %d\n", device_lines, image_lines);
        }
        loop.publish(bytes, image_end, k + 1);
    }
    loop.stop();
    DBG_INFO("rawdata lines: %d, image lines: %d\n", k, i);
    DBG_INFO("image line: %d\n", image_lines);
    DBG_INFO(
        "Image data len: %fM\n",
        static_cast<double>(static_cast<float>(row) * static_cast<float>(i) / 1024.0f / 1024.0f));
    DBG_INFO("Image data left: %d \n", handle->scan.page.image_produce.load());
}

}  // namespace velmo
