// The turned page never exists whole: each read turns what it takes. The
// memory this adds beyond the held page is one strip (held_page.cpp: about
// 4 MiB of turned rows; 16 turned rows where a row is longer than 256 KiB),
// allocated when the page is complete and freed with it.
#include "backend/feeder/strip_delivery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "backend/core/log_source.h"
#include "backend/feeder/held_page.h"
#include "backend/feeder/page_files.h"
#include "backend/feeder/rotation_kernels.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

// Turns a held page on demand, so that reads of any size get the turned rows in order.
// start_turned_strips checks the request and has hold_strips take hold of the raw page and
// allocate one strip buffer, both kept in files.strips. Each read_turned_strips call then goes on
// from the row and byte position stored there, so a start must succeed before reads deliver
// anything.
constexpr const char* kLogSource = log_source::kArdf;

PageImage image_of(const TurnedStrips& strips) {
    return {strips.page.data(), strips.width, strips.height, strips.bits_per_pixel,
            RowSize(strips.bits_per_pixel, strips.width)};
}

// The held page and its strip into files.strips: 1, or -1 with nothing held.
int hold_strips(PageFiles& files, FILE* raw, PageImage& page, int angle) {
    TurnedStrips strips;
    if (!hold_raw_page(files.raw, raw, page, strips.page)) return -1;
    TurnedSize size = turned_size(page, angle);
    std::size_t row_bytes = RowSize(page.bits_per_pixel, size.width);
    // A page shorter than one strip gets a buffer of just its own turned rows.
    strips.strip_rows = std::min(strip_rows(row_bytes, page.bits_per_pixel), size.height);
    strips.strip.reset(new (std::nothrow) uint8_t[std::size_t{strips.strip_rows} * row_bytes]);
    if (!strips.strip) {
        DBG_ERR("no memory for a strip of %zu bytes\n", std::size_t{strips.strip_rows} * row_bytes);
        return -1;
    }
    strips.width = page.width;
    strips.height = page.height;
    strips.bits_per_pixel = page.bits_per_pixel;
    strips.angle = angle;
    // Handed over only once both the page and the strip are held, so an earlier return leaves
    // files.strips empty as start_turned_strips made it.
    files.strips = std::move(strips);
    return 1;
}

}  // namespace

bool turned_in_strips(uint32_t bits_per_pixel) {
    return bits_per_pixel == 8 || bits_per_pixel == 24;
}

SANE_Status start_turned_strips(PageFiles& files, uint32_t width, uint32_t height,
                                uint32_t bits_per_pixel, int angle) {
    // Drops the strips of an earlier page first, so that after any failure below a read returns 0
    // rather than old rows.
    files.strips = {};
    if (width == 0 || height == 0 || !turned_in_strips(bits_per_pixel) ||
        (angle != 90 && angle != 180 && angle != 270)) {
        DBG_ERR("cannot turn a page of %u x %u at %u bits by %d\n", width, height, bits_per_pixel,
                angle);
        return SANE_STATUS_INVAL;
    }
    UniqueFile raw = open_page_file(files.raw, "rb");
    if (!raw) return SANE_STATUS_IO_ERROR;
    PageImage page{nullptr, width, height, bits_per_pixel, 0};
    log_turn_start(page, angle);
    int result = hold_strips(files, raw.get(), page, angle);
    log_turn_end(result);
    return result == 1 ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
}

// Returns fewer than max bytes only at the end of the page, and 0 when no page is held.
std::size_t read_turned_strips(TurnedStrips& strips, uint8_t* buffer, std::size_t max) {
    if (!strips.active()) return 0;
    const PageImage page = image_of(strips);
    const TurnedSize size = turned_size(page, strips.angle);
    const std::size_t row_bytes = RowSize(page.bits_per_pixel, size.width);
    std::size_t done = 0;
    while (done < max) {
        // Leftover bytes go out before new rows are turned. With strips of 1200 bytes and reads of
        // 1000, the first read leaves 200; the second takes those, turns the next strip and copies
        // 800 of it.
        if (strips.strip_at < strips.strip_end) {
            std::size_t n = std::min(strips.strip_end - strips.strip_at, max - done);
            std::memcpy(buffer + done, strips.strip.get() + strips.strip_at, n);
            strips.strip_at += n;
            done += n;
            continue;
        }
        if (strips.next_row == size.height) break;
        const uint32_t rows = std::min(strips.strip_rows, size.height - strips.next_row);
        const std::size_t bytes = std::size_t{rows} * row_bytes;
        // A strip that fits whole is turned straight into the caller's buffer, which saves the
        // copy.
        if (max - done >= bytes) {
            turn_rows(page, strips.angle, strips.next_row, rows, buffer + done);
            done += bytes;
        } else {
            turn_rows(page, strips.angle, strips.next_row, rows, strips.strip.get());
            strips.strip_at = 0;
            strips.strip_end = bytes;
        }
        // Counts rows turned, not rows delivered: the last ones may still wait in the strip, which
        // is why the end of the page is tested only once the strip is drained.
        strips.next_row += rows;
    }
    return done;
}

}  // namespace velmo
