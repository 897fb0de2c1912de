// Downscaling producers: device lines and columns are dropped, never
// averaged. Black/white keeps, of each run of dropped lines and the line
// after it, the most balanced one, so thin strokes survive.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/scaling.h"
#include "backend/pipeline/line_loop.h"
#include "backend/pipeline/pipeline_buffers.h"
#include "backend/pipeline/producers.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

// Turns raw device lines into fewer, narrower image lines. Both producers walk the device lines in
// order and let delete_this_line pick the lines to drop. They narrow the others with
// scaleDOWN_a_row and hand each result over through LineLoop. One counter follows device lines and
// i follows image lines, and i moves only when an image line is made. A device line that yields
// nothing is still published, with zero bytes, so that its raw slot is released. The black/white
// producer also carries a candidate row from dropped lines to the next kept one.
constexpr const char* kLogSource = log_source::kProcessImage;

constexpr LineLoopVariant kGrayRgbLoop{"",
                                       "",
                                       "Maybe error happend in ReadData thread\n",
                                       false,
                                       "Maybe error happend in ReadData thread\n",
                                       false};
constexpr LineLoopVariant kBwLoop{
    "", "", "1--Maybe ReadData error happened\n", true, "2--Maybe ReadData error happend\n", false};

// |light bytes - dark bytes| of a grey row. Counted in blocks of byte-wide
// counters, which the compiler turns into vector compares.
[[gnu::optimize("tree-vectorize")]] uint32_t imbalance(const uint8_t* row, uint32_t length,
                                                       uint8_t threshold) {
    uint32_t dark = 0;
    for (uint32_t start = 0; start < length; start += 255) {
        const uint32_t end = std::min(length, start + 255);
        // A block is at most 255 bytes, so this byte-wide counter cannot wrap: 255 dark bytes give
        // 255, while a 256th would bring it back to 0.
        uint8_t block = 0;
        for (uint32_t n = start; n < end; ++n)
            block = static_cast<uint8_t>(block + (row[n] < threshold));
        dark += block;
    }
    // Light minus dark equals length minus twice dark: 1000 bytes with 300 dark give 1000 - 600 =
    // 400. The sum is signed because a mostly dark row goes below zero; 1000 dark bytes give
    // -1000, which scores 1000, the same as an all-light row.
    const auto score = static_cast<int64_t>(length) - 2 * static_cast<int64_t>(dark);
    return static_cast<uint32_t>(score < 0 ? -score : score);
}

// What the device delivers beyond the image. del_w stays fixed for the page, while del_l is
// counted down as lines are passed over.
struct DownscaleCounts {
    int32_t del_w;  // columns to drop
    int32_t del_l;  // lines still to drop
    uint32_t row_bytes;
};

// For a device page 2550 pixels wide at 3 bytes each and an image 1700 wide, del_w is 850 and
// row_bytes is 7650. row_bytes is the length before narrowing, unlike bytes_per_row, which is the
// length of an image row.
DownscaleCounts counts_of(const SaneLayerDevice* handle) {
    return {static_cast<int32_t>(handle->scan.page.plan.dev_params.WidthPixels -
                                 handle->scan.page.plan.scanparams.WidthPixels),
            static_cast<int32_t>(handle->scan.page.plan.dev_params.Lines -
                                 handle->scan.page.plan.scanparams.Lines),
            handle->scan.page.plan.dev_params.WidthPixels * handle->scan.page.plan.dev_pixel_bytes};
}

void log_header(const SaneLayerDevice* handle) {
    DBG_INFO("width: %d\n", handle->scan.page.plan.bytes_per_row);
    DBG_INFO("scanparam pixels: %d\n", handle->scan.page.plan.scanparams.WidthPixels);
}

void log_zoom(const SaneLayerDevice* handle, const DownscaleCounts& c) {
    DBG_INFO("dev lines: %d\n", handle->scan.page.plan.dev_params.Lines);
    DBG_INFO("xzoom: %f   yzoom: %f\n", static_cast<double>(handle->scan.page.plan.x_zoom),
             static_cast<double>(handle->scan.page.plan.y_zoom));
    DBG_INFO("del_w: %d   del_l: %d\n", c.del_w, c.del_l);
    DBG_INFO("----------------\n");
}

}  // namespace

// Each kept line is narrowed inside its raw slot, and the front of that slot is then copied to the
// image ring. The loop runs over all device lines, even after the image is complete, so that the
// reader's lines keep being released.
void ScaleDOWN_Gray_RGB(SaneLayerDevice* handle, const RowGeometry& geometry, ScaleTables& tables) {
    DownscaleCounts c = counts_of(handle);
    DBG_INFO("--------Scale down Gray/RGB image--------\n");
    log_header(handle);
    DBG_INFO("dev pixels: %d\n", handle->scan.page.plan.dev_params.WidthPixels);
    DBG_INFO("dev width: %d\n", c.row_bytes);
    log_zoom(handle, c);

    const auto image_lines = static_cast<int32_t>(handle->scan.page.plan.scanparams.Lines);
    const auto device_lines = static_cast<int32_t>(handle->scan.page.plan.dev_params.Lines);
    const uint32_t row = handle->scan.page.plan.bytes_per_row;
    LineLoop loop(handle, kGrayRgbLoop);
    int32_t i = 0;
    for (int32_t k = 0; k < device_lines; ++k) {
        // del_l is a budget: at 0 no more lines are dropped. With 6 device lines and 4 image lines
        // at most 2 are dropped, so 4 are always left for the image. If delete_this_line picks
        // only 1, the image is complete after 5 lines and the sixth counts as not kept.
        const bool kept =
            i < image_lines &&
            !(c.del_l != 0 && delete_this_line(tables, k + 1, handle->scan.page.plan.y_zoom) == 1);
        // Only a line that makes an image line needs room: once the image
        // is complete, the rest of the page is only released.
        if (kept && !loop.wait_for_room(i)) break;
        // A dropped line is waited for as well, since it can be released only after it has
        // arrived.
        if (!loop.wait_for_raw_line(k)) break;
        if (!kept) {
            --c.del_l;
            // No bytes are added and the last image line stays i - 1, which is -1 before the first
            // one; only the raw side moves on.
            loop.publish(0, i - 1, k + 1);
            continue;
        }
        uint8_t* raw = loop.raw_line(k);
        scaleDOWN_a_row(tables, handle->scan.page.plan.page_tables, geometry.threshold, raw,
                        c.row_bytes, static_cast<uint32_t>(c.del_w), geometry.pixel_bytes);
        std::memcpy(loop.image_line(i), raw, row);
        ++i;
        // i has already moved on, so i - 1 is the line just written.
        loop.publish(row, i - 1, k + 1);
    }
}

// Dropped lines compete here with the kept line that follows them, and the row with the lowest
// imbalance is narrowed and converted in its place. The comparison uses full device rows, so it
// has to come before scaleDOWN_a_row changes one.
void ScaleDOWN_BW(SaneLayerDevice* handle, const RowGeometry& geometry, ScaleTables& tables) {
    DownscaleCounts c = counts_of(handle);
    DBG_INFO("--------Scale down bw--------\n");
    DBG_INFO("add_pix: %d bits\n", handle->scan.page.plan.add_pixel);
    log_header(handle);
    DBG_INFO("dev width: %d\n", c.row_bytes);
    log_zoom(handle, c);

    const auto image_lines = static_cast<int32_t>(handle->scan.page.plan.scanparams.Lines);
    const auto device_lines = static_cast<int32_t>(handle->scan.page.plan.dev_params.Lines);
    const uint32_t row = handle->scan.page.plan.bytes_per_row;
    // The candidate is a copy: the reader may reuse a released line's slot
    // before the output line it stands for is made.
    uint8_t* candidate = handle->scan.bw_candidate_row.get();
    bool has_candidate = false;
    // row_bytes is the highest score a row can reach. With the <= below, the first dropped line of
    // a run is therefore always copied, and the candidate is filled whenever has_candidate is set.
    uint32_t best = c.row_bytes;
    LineLoop loop(handle, kBwLoop);
    int32_t i = 0;
    int32_t j = 0;
    for (; j < device_lines; ++j) {
        const bool complete = i >= image_lines;
        const bool dropped = !complete && c.del_l != 0 &&
                             delete_this_line(tables, j + 1, handle->scan.page.plan.y_zoom) == 1;
        // Only a line that will be written waits for room; dropped and surplus lines need none.
        if (!complete && !dropped && !loop.wait_for_room(i)) break;
        if (!loop.wait_for_raw_line(j)) break;
        uint8_t* raw = loop.raw_line(j);
        if (complete) {
            --c.del_l;
            DBG_INFO("i: %d, j: %d\n", j, i);
            loop.publish(0, i - 1, j + 1);
            continue;
        }
        if (dropped) {
            --c.del_l;
            uint32_t balance = imbalance(raw, c.row_bytes, geometry.threshold);
            // On a tie the later dropped line wins.
            if (balance <= best) {
                best = balance;
                std::memcpy(candidate, raw, c.row_bytes);
            }
            has_candidate = true;
            loop.publish(0, i - 1, j + 1);
            continue;
        }
        uint8_t* source = raw;
        if (has_candidate) {
            // On a tie the kept line stays. If the dropped lines score 1000 and 400 and the kept
            // one 900, the candidate with 400 is used; had the kept one scored 400 too, it would
            // be used itself.
            if (imbalance(raw, c.row_bytes, geometry.threshold) > best) source = candidate;
            has_candidate = false;
            // Back to the worst score, so that the next run of dropped lines is judged on its own.
            best = c.row_bytes;
        }
        scaleDOWN_a_row(tables, handle->scan.page.plan.page_tables, geometry.threshold, source,
                        c.row_bytes, static_cast<uint32_t>(c.del_w), 0);
        uint8_t* out = loop.image_line(i);
        // The slot may still hold an earlier line, so it is cleared before the new one is
        // converted into it.
        std::memset(out, 0, row);
        black_white_row(source, out, geometry.image_columns, geometry.add_pixel, geometry.threshold,
                        geometry.keep_grey);
        ++i;
        loop.publish(row, i - 1, j + 1);
    }
    DBG_INFO("del line: %d,  del w: %d\n", c.del_l, c.del_w);
    DBG_INFO("lines: %d\n", j);
    DBG_INFO(
        "Image data len: %fM\n",
        static_cast<double>(static_cast<float>(row) * static_cast<float>(j) / 1024.0f / 1024.0f));
    DBG_INFO("Image data left: %d\n", handle->scan.page.image_produce.load());
    DBG_INFO("Rawdata start: %d,  end: %d\n", handle->scan.page.rawdata_start.load(),
             handle->scan.page.rawdata_end.load());
    DBG_INFO("Imagedata start: %d, end: %d\n", handle->scan.page.imagedata_start.load(),
             handle->scan.page.imagedata_end.load());
}

}  // namespace velmo
