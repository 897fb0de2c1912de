// Downscaling by dropping: which device lines go, and dropping the marked
// columns of one row.
#include <algorithm>

#include "backend/core/log_source.h"
#include "backend/imaging/page_tables.h"
#include "backend/imaging/scale_plans.h"
#include "backend/imaging/scale_simd.h"
#include "backend/imaging/scaling.h"
#include "backend/imaging/scaling_reference.h"
#include "log/debug_log.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;
constexpr int kDarkStart = 2;

// Where a column walk stands: the next device byte, the bytes written, and
// the votes of the dropped columns since the last kept one.
struct Cursor {
    uint32_t k = 0;
    uint32_t written = 0;
    int dark = kDarkStart;
    int light = 0;
};

// Keeps the pixels (of kPixelBytes bytes) whose column is not marked.
template <uint32_t kPixelBytes>
uint32_t drop_columns(const uint8_t* marks, uint8_t* row, uint32_t length, uint32_t out_length,
                      Cursor at = {}) {
    uint32_t written = at.written;
    for (uint32_t k = at.k, column = at.k / kPixelBytes;
         k + kPixelBytes <= length && written < out_length; k += kPixelBytes, ++column) {
        if (marks[column] != 0) continue;
        for (uint32_t b = 0; b < kPixelBytes; ++b) row[written + b] = row[k + b];
        written += kPixelBytes;
    }
    return written;
}

// Black/white: the dropped columns before a kept one vote with it whether it
// turns black, so that thin dark strokes survive the dropping.
uint32_t vote_columns(const uint8_t* marks, uint8_t threshold, uint8_t* row, uint32_t length,
                      uint32_t out_length, Cursor at = {}) {
    int dark = at.dark, light = at.light;
    uint32_t written = at.written;
    for (uint32_t k = at.k; k < length && written < out_length; ++k) {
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

// How many leading blocks the shuffles may do. Block b loads 16 bytes at
// b * block_bytes and stores 16 at its output position; the bytes its store
// writes past its kept ones must be overwritten later, so the store has to
// end within the final_bytes the row will hold.
uint32_t safe_blocks(const uint32_t* kept_before, uint32_t blocks, uint32_t block_bytes,
                     uint32_t pixel_bytes, uint32_t length, uint32_t final_bytes) {
    if (length < 16 || final_bytes < 16) return 0;
    const uint32_t loadable = std::min(blocks, (length - 16) / block_bytes + 1);
    const uint32_t last_start = (final_bytes - 16) / pixel_bytes;
    return static_cast<uint32_t>(std::upper_bound(kept_before, kept_before + loadable, last_start) -
                                 kept_before);
}

template <uint32_t kPixelBytes>
uint32_t drop_columns_fast(const scale_plans::DropPlan& plan, uint8_t* row, uint32_t length,
                           uint32_t out_length) {
    constexpr bool kColour = kPixelBytes == 3;
    const uint32_t block_bytes = kColour ? 3 * scale_plans::kColourBlock : scale_plans::kGreyBlock;
    const uint32_t* kept_before =
        kColour ? plan.colour_kept_before.get() : plan.grey_kept_before.get();
    const uint32_t blocks =
        safe_blocks(kept_before, kColour ? plan.colour_blocks : plan.grey_blocks, block_bytes,
                    kPixelBytes, length, std::min(out_length, plan.kept * kPixelBytes));
    if (blocks == 0) return drop_columns<kPixelBytes>(plan.table, row, length, out_length);
    scale_simd::pack_blocks(row, kColour ? plan.colour_pack.get() : plan.grey_pack.get(),
                            kept_before, blocks, block_bytes, kPixelBytes);
    Cursor at;
    at.k = blocks * block_bytes;
    at.written = kept_before[blocks] * kPixelBytes;
    return drop_columns<kPixelBytes>(plan.table, row, length, out_length, at);
}

uint32_t vote_columns_fast(const scale_plans::DropPlan& plan, uint8_t threshold, uint8_t* row,
                           uint32_t length, uint32_t out_length) {
    const uint32_t blocks =
        safe_blocks(plan.grey_kept_before.get(), plan.grey_blocks, scale_plans::kGreyBlock, 1,
                    length, std::min(out_length, plan.kept));
    if (blocks == 0) return vote_columns(plan.table, threshold, row, length, out_length);
    Cursor at;
    at.k = blocks * scale_plans::kGreyBlock;
    at.written = plan.grey_kept_before[blocks];
    // The votes pending where the blocks end, taken before the blocks'
    // stores reach those bytes.
    for (uint32_t k = at.k; k > 0 && plan.table[k - 1] != 0; --k) {
        (row[k - 1] < threshold ? at.dark : at.light) += 1;
    }
    scale_simd::vote_blocks(row, plan.grey_pack.get(), plan.vote.get(), plan.grey_kept_before.get(),
                            blocks, threshold);
    return vote_columns(plan.table, threshold, row, length, out_length, at);
}

// The compaction by the block layouts when they serve this row, else by
// the plain loops.
uint32_t compact(const ScaleTables& tables, uint8_t threshold, uint8_t* row, uint32_t length,
                 uint32_t out_length, uint32_t pixel_bytes, bool fast) {
    const uint8_t* marks = tables.delete_table.get();
    const uint32_t bytes = pixel_bytes == 3 ? 3 : 1;
    const scale_plans::DropPlan* plan =
        fast && length % bytes == 0 && scale_plans::simd_supported()
            ? scale_plans::drop_plan_for(tables.drop_plan.get(), marks, length / bytes)
            : nullptr;
    if (pixel_bytes == 0) {
        return plan != nullptr && plan->vote != nullptr
                   ? vote_columns_fast(*plan, threshold, row, length, out_length)
                   : vote_columns(marks, threshold, row, length, out_length);
    }
    if (pixel_bytes == 3) {
        return plan != nullptr ? drop_columns_fast<3>(*plan, row, length, out_length)
                               : drop_columns<3>(marks, row, length, out_length);
    }
    return plan != nullptr ? drop_columns_fast<1>(*plan, row, length, out_length)
                           : drop_columns<1>(marks, row, length, out_length);
}

int scale_down(const ScaleTables& tables, const PageTables& page, uint8_t threshold, uint8_t* row,
               uint32_t length, uint32_t drop, uint32_t pixel_bytes, bool fast) {
    const uint64_t dropped_bytes =
        static_cast<uint64_t>(drop) * (pixel_bytes == 0 ? 1 : pixel_bytes);
    const uint32_t out_length =
        dropped_bytes < length ? length - static_cast<uint32_t>(dropped_bytes) : 0;
    uint32_t written = out_length;
    if (tables.delete_table != nullptr)
        written = compact(tables, threshold, row, length, out_length, pixel_bytes, fast);
    if (written < out_length) {
        DBG_WARN("need add pixels: j-- %d, buf_len -- %d\n", static_cast<int>(written),
                 static_cast<int>(out_length));
    }
    if (pixel_bytes == 3) {
        correct_row(page, 3, row, out_length / 3);
    } else if (pixel_bytes == 1) {
        correct_row(page, 1, row, out_length);
    }
    return 1;
}

}  // namespace

int delete_this_line(ScaleTables& tables, int n, float zoom) {
    int& reached = tables.deleted_lines_reached;
    if (n <= 1) reached = 0;
    const int v = static_cast<int>(static_cast<float>(n) * (1.0f - zoom));
    if (v > reached) {
        reached = v;
        return 1;
    }
    return 0;
}

int scaleDOWN_a_row(const ScaleTables& tables, const PageTables& page, uint8_t threshold,
                    uint8_t* row, uint32_t length, uint32_t drop, uint32_t pixel_bytes) {
    return scale_down(tables, page, threshold, row, length, drop, pixel_bytes, true);
}

int scaleDOWN_a_row_reference(const ScaleTables& tables, const PageTables& page, uint8_t threshold,
                              uint8_t* row, uint32_t length, uint32_t drop, uint32_t pixel_bytes) {
    return scale_down(tables, page, threshold, row, length, drop, pixel_bytes, false);
}

}  // namespace velmo
