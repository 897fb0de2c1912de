// The page is held whole (the raw page file mapped, or read), turned in
// memory a strip of rows at a time, and each strip is appended to the
// rotated page file.
#include "backend/feeder/page_rotation.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "backend/core/log_source.h"
#include "backend/feeder/held_page.h"
#include "backend/feeder/page_files.h"
#include "backend/feeder/rotation_kernels.h"
#include "log/debug_log.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

std::unique_ptr<uint8_t[]> allocate(std::size_t bytes) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// Writes the turned page strip by strip; false when a write failed.
bool write_turned(FILE* rotated, const PageImage& page, int angle, const char* name) {
    TurnedSize size = turned_size(page, angle);
    std::size_t row_bytes = RowSize(page.bits_per_pixel, size.width);
    uint32_t rows = strip_rows(row_bytes, page.bits_per_pixel);
    if (rows > size.height) rows = size.height;
    auto strip = allocate(row_bytes * rows);
    if (!strip) return false;
    for (uint32_t first = 0; first < size.height; first += rows) {
        uint32_t count = size.height - first < rows ? size.height - first : rows;
        turn_rows(page, angle, first, count, strip.get());
        if (std::fwrite(strip.get(), row_bytes, count, rotated) != count) {
            DBG_ERR("write to %s failed!,strerr=%s\n", name, std::strerror(errno));
            return false;
        }
    }
    return true;
}

// A turn by 90, 180 or 270 degrees, or 0 for an angle that is none of them.
int quarter_turns_angle(int angle) {
    if (angle <= 0 || angle % 90 != 0) return 0;
    return angle % 360;
}

}  // namespace

SANE_Status RotateTmpFile(PageFiles& files, uint32_t width, uint32_t height,
                          uint32_t bits_per_pixel, int angle) {
    angle = quarter_turns_angle(angle);
    if (angle == 0) return SANE_STATUS_INVAL;
    if (width == 0 || height == 0 ||
        (bits_per_pixel != 1 && bits_per_pixel != 8 && bits_per_pixel != 24)) {
        DBG_ERR("cannot turn a page of %u x %u at %u bits\n", width, height, bits_per_pixel);
        return SANE_STATUS_INVAL;
    }
    UniqueFile raw = open_page_file(files.raw, "rb");
    if (!raw) return SANE_STATUS_IO_ERROR;
    if (create_page_file(files.rotated) != SANE_STATUS_GOOD) return SANE_STATUS_IO_ERROR;
    UniqueFile rotated = open_page_file(files.rotated, "wb+");
    if (!rotated) return SANE_STATUS_IO_ERROR;
    PageImage page{nullptr, width, height, bits_per_pixel, RowSize(bits_per_pixel, width)};
    TurnedSize size = turned_size(page, angle);
    log_turn_start(page, angle);

    int result = -1;
    MappedBytes held;
    if (hold_raw_page(files.raw, raw.get(), page, held)) {
        raw.reset();
        if (write_turned(rotated.get(), page, angle, files.rotated.name())) result = 1;
    }
    held.reset();
    // The turned page is only whole once it reached the file.
    if (std::fclose(rotated.release()) != 0 && result == 1) {
        DBG_ERR("write to %s failed!,strerr=%s\n", files.rotated.name(), std::strerror(errno));
        result = -1;
    }
    files.rotated.set_size(result == 1 ? uint64_t{size.height} * RowSize(bits_per_pixel, size.width)
                                       : 0);
    log_turn_end(result);
    return result == 1 ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
}

}  // namespace velmo
