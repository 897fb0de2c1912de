/*
 * Turns memory budgets and the page's plan into the line counts the reader and the processing
 * thread wait on. Both rings start from the same division of budget by line size. For upscaling, a
 * dry run over the page's rows finds the largest step, which raises the image ring's size and
 * lowers its reachable count.
 */
#include "backend/pipeline/ring_sizes.h"

#include <algorithm>

#include "backend/pipeline/upscale_rows.h"

namespace velmo {

namespace {

constexpr uint32_t kWakeBytes = 1048576;
constexpr uint32_t kDefaultWakeLines = 5;

// The most image lines one device line of an upscaled scan touches: the
// previous row it interpolates from, its own row and the lines after it.
uint32_t upscale_lines_per_step(const SaneLayerDevice& handle) {
    const auto device_lines = static_cast<int32_t>(handle.scan.page.plan.dev_params.Lines);
    const auto image_lines = static_cast<int32_t>(handle.scan.page.plan.scanparams.Lines);
    UpscaleRows rows(handle.scan.page.plan.x_zoom, device_lines, image_lines);
    uint32_t most = 1;
    int32_t i = 0;
    for (int32_t k = 0; k < device_lines; ++k) {
        int32_t n = rows.step(k);
        if (i >= image_lines) continue;
        if (k == 0) {
            i = 1;
            continue;
        }
        RowInsert insert = rows.after(n, k, i);
        // With 3 inserted lines a step touches 5 rows, but i advances by 4 because the previous
        // row was already counted.
        most = std::max(most, static_cast<uint32_t>(insert.lines + 2));
        i += insert.lines + 1;
    }
    return most;
}

}  // namespace

uint32_t raw_ring_lines(uint64_t limit, uint32_t line_bytes) {
    if (line_bytes == 0) return 0;
    // A limit of 1000 with 300-byte lines gives 3, and a limit of 200 gives 1.
    return static_cast<uint32_t>(std::clamp<uint64_t>(limit / line_bytes, 1, UINT32_MAX));
}

uint32_t raw_wake_line(const SaneLayerDevice& handle, uint32_t ring_lines) {
    const uint32_t row_bytes = handle.scan.page.plan.scale_type == SCALE_UPSCALE
                                   ? handle.scan.page.plan.bytes_per_row
                                   : handle.scan.page.plan.dev_line_len;
    // Rows of 2550 bytes give 411 lines, or 51 for black/white; a ring of 40 lines then caps
    // either at 39.
    uint32_t wake = row_bytes == 0 ? 0 : kWakeBytes / row_bytes;
    if (handle.scan.page.plan.to_bw != 0) wake /= 8;
    if (wake == 0) wake = kDefaultWakeLines;
    return std::max<uint32_t>(1, std::min(wake, ring_lines > 1 ? ring_lines - 1 : 1));
}

uint32_t image_ring_lines(const SaneLayerDevice& handle, uint64_t limit) {
    uint32_t lines = raw_ring_lines(limit, handle.scan.page.plan.bytes_per_row);
    if (lines == 0) return 0;
    if (handle.scan.page.plan.scale_type == SCALE_UPSCALE)
        lines = std::max(lines, upscale_lines_per_step(handle));
    return lines;
}

uint32_t image_reachable_lines(const SaneLayerDevice& handle, uint32_t ring_lines) {
    if (handle.scan.page.plan.scale_type != SCALE_UPSCALE) return ring_lines;
    const uint32_t held_back = upscale_lines_per_step(handle) - 1;
    return ring_lines > held_back ? ring_lines - held_back : 1;
}

}  // namespace velmo
