// Downscaling by dropping: which device lines go, and dropping the marked
// columns of one row.
#include "backend/core/log_source.h"
#include "backend/imaging/color_match.h"
#include "backend/imaging/gamma_table.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/scaling.h"
#include "log/debug_log.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

// The whole count of dropped lines reached so far in this image.
int g_deleted_lines_reached = 0;

// Keeps the pixels (of kPixelBytes bytes) whose column is not marked.
template <uint32_t kPixelBytes>
uint32_t drop_columns(uint8_t* row, uint32_t length, uint32_t out_length) {
    const uint8_t* marks = g_DeleteTable.get();
    uint32_t written = 0;
    for (uint32_t k = 0, column = 0; k + kPixelBytes <= length && written < out_length;
         k += kPixelBytes, ++column) {
        if (marks[column] != 0) continue;
        for (uint32_t b = 0; b < kPixelBytes; ++b) row[written + b] = row[k + b];
        written += kPixelBytes;
    }
    return written;
}

// Black/white: the dropped columns before a kept one vote with it whether it
// turns black, so that thin dark strokes survive the dropping.
uint32_t vote_columns(uint8_t* row, uint32_t length, uint32_t out_length) {
    const uint8_t* marks = g_DeleteTable.get();
    const uint8_t threshold = g_gray2bw_factor.load(std::memory_order_relaxed);
    constexpr int kDarkStart = 2;
    int dark = kDarkStart, light = 0;
    uint32_t written = 0;
    for (uint32_t k = 0; k < length && written < out_length; ++k) {
        const int is_dark = row[k] < threshold ? 1 : 0;
        if (marks[k] != 0) {
            dark += is_dark;
            light += 1 - is_dark;
        } else if (dark == kDarkStart && light == 0) {
            row[written++] = row[k];
        } else {
            dark += is_dark;
            light += 1 - is_dark;
            row[written++] = dark >= light && dark > kDarkStart ? uint8_t{0} : uint8_t{255};
            dark = kDarkStart;
            light = 0;
        }
    }
    return written;
}

}  // namespace

int delete_this_line(int n, float zoom) {
    if (n <= 1) g_deleted_lines_reached = 0;
    const int v = static_cast<int>(static_cast<float>(n) * (1.0f - zoom));
    if (v > g_deleted_lines_reached) {
        g_deleted_lines_reached = v;
        return 1;
    }
    return 0;
}

int scaleDOWN_a_row(uint8_t* row, uint32_t length, uint32_t drop, uint32_t pixel_bytes, float) {
    const uint64_t dropped_bytes =
        static_cast<uint64_t>(drop) * (pixel_bytes == 0 ? 1 : pixel_bytes);
    const uint32_t out_length =
        dropped_bytes < length ? length - static_cast<uint32_t>(dropped_bytes) : 0;
    uint32_t written = out_length;
    if (g_DeleteTable != nullptr) {
        written = pixel_bytes == 0   ? vote_columns(row, length, out_length)
                  : pixel_bytes == 3 ? drop_columns<3>(row, length, out_length)
                                     : drop_columns<1>(row, length, out_length);
    }
    if (written < out_length) {
        DBG_WARN("need add pixels: j-- %d, buf_len -- %d\n", static_cast<int>(written),
                 static_cast<int>(out_length));
    }
    if (pixel_bytes == 3) {
        ColorMatch(&gColorMatch, row, row, out_length / 3);
    } else if (pixel_bytes == 1) {
        apply_gamma(g_gamma_table, row, out_length);
    }
    return 1;
}

}  // namespace velmo
