// Unscaled producers: every raw line becomes one image line.
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/page_tables.h"
#include "backend/pipeline/line_loop.h"
#include "backend/pipeline/producers.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

// Produces image lines one for one from raw lines, so image line j always comes from raw line j
// and a single counter serves both rings. Each turn waits for room and for the raw line, writes
// the image line and publishes it. Grey and colour rows are corrected and then copied or passed to
// AddPixels, while black/white rows go straight to black_white_row. The row correction is also
// used by the upscaling producer.
constexpr const char* kLogSource = log_source::kProcessImage;

constexpr LineLoopVariant kGrayRgbLoop{"Exceed limitation of memory.\n",     "",
                                       "1--Maybe ReadData error happened\n", true,
                                       "2--Maybe ReadData error happend\n",  false};
constexpr LineLoopVariant kBwLoop{"",
                                  "Image data size exceed the limitation of image data pool.\n",
                                  "1--Maybe ReadData error happened\n",
                                  true,
                                  "2--Maybe ReadData error happend\n",
                                  false};

}  // namespace

// Corrects the row in place over the full device width, so it must run before the row is copied or
// widened, and just once per row. For data types other than colour and grey it leaves the row
// alone, which lets ScaleUP call it for every page.
void correct_device_row(const SaneLayerDevice* handle, uint8_t* row) {
    const uint32_t pixels = handle->scan.page.plan.dev_params.WidthPixels;
    if (handle->scan.page.plan.scanparams.DataType == kDataColour) {
        correct_row(handle->scan.page.plan.page_tables, 3, row, pixels);
    } else if (handle->scan.page.plan.scanparams.DataType == kDataGrey) {
        correct_row(handle->scan.page.plan.page_tables, 1, row, pixels);
    }
}

void ScaleNONE_Gray_RGB(SaneLayerDevice* handle) {
    // Turns the pixel difference into bytes: -4 pixels at 3 bytes each give -12. The cast drops
    // any fraction towards zero.
    const int add_width = static_cast<int>(static_cast<float>(handle->scan.page.plan.add_pixel) *
                                           handle->scan.page.plan.out_pixel_bytes);
    const uint32_t row = handle->scan.page.plan.bytes_per_row;
    const auto lines = static_cast<int32_t>(handle->scan.page.plan.scanparams.Lines);
    DBG_INFO("----------------\n");
    DBG_INFO("add_width: %d\n", add_width);
    DBG_INFO("width: %d\n", row);
    DBG_INFO("line: %d\n", lines);
    DBG_INFO("dev width: %d\n", handle->scan.page.plan.dev_params.WidthPixels);
    DBG_INFO("----------------\n");

    LineLoop loop(handle, kGrayRgbLoop);
    int32_t j = 0;
    for (; j < lines; ++j) {
        // If the wait for room fails, the raw line is not waited for at all. Lines published
        // before the break stay available.
        if (!loop.wait_for_room(j) || !loop.wait_for_raw_line(j)) break;
        uint8_t* raw = loop.raw_line(j);
        correct_device_row(handle, raw);
        // Only a negative width difference goes through AddPixels; zero or a positive one takes
        // the plain copy of one image row.
        if (add_width < 0) {
            AddPixels(raw, loop.image_line(j), row, add_width,
                      static_cast<int>(handle->scan.page.plan.out_pixel_bytes));
        } else {
            std::memcpy(loop.image_line(j), raw, row);
        }
        // j is the last finished image line and j + 1 the first raw line still needed. The raw row
        // must not be touched after this call, as the reader may refill its slot.
        loop.publish(row, j, j + 1);
    }
    DBG_INFO("image len (produce): %d\n", handle->scan.page.image_produce.load());
    DBG_INFO("image len (read): %d\n", handle->scan.page.image_read.load());
    DBG_INFO("start: %d   end: %d\n", handle->scan.page.imagedata_start.load(),
             handle->scan.page.imagedata_end.load());
    DBG_INFO("i: %d\n", j);
}

// The raw row is thresholded as it arrived, without correct_device_row.
void ScaleNONE_BW(SaneLayerDevice* handle, const RowGeometry& geometry) {
    const uint32_t row = handle->scan.page.plan.bytes_per_row;
    const auto lines = static_cast<int32_t>(handle->scan.page.plan.scanparams.Lines);
    DBG_INFO("----------------\n");
    DBG_INFO(" Scale None B/W \n");
    DBG_INFO("add_pix: %d pixels\n", handle->scan.page.plan.add_pixel);
    DBG_INFO("image width: %d\n", row);
    DBG_INFO("rawdata width: %d\n", handle->scan.page.plan.dev_params.WidthPixels);
    DBG_INFO("lines: %d\n", lines);
    DBG_INFO("----------------\n");

    LineLoop loop(handle, kBwLoop);
    for (int32_t j = 0; j < lines; ++j) {
        if (!loop.wait_for_room(j) || !loop.wait_for_raw_line(j)) break;
        uint8_t* out = loop.image_line(j);
        // Clears what an earlier line may have left in the slot before the conversion writes to
        // it.
        std::memset(out, 0, row);
        black_white_row(loop.raw_line(j), out, geometry.image_columns, geometry.add_pixel,
                        geometry.threshold, geometry.keep_grey);
        loop.publish(row, j, j + 1);
    }
}

}  // namespace velmo
