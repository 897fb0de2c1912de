// The page is read whole, turned in memory a strip of rows at a time, and
// each strip is appended to the rotated page file.
#include "backend/feeder/page_rotation.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "backend/feeder/rotation_kernels.h"
#include "log/debug_log.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

// The turned rows of a strip. A quarter turn reads a piece of every source
// row per strip, so the longer the pieces the fewer the passes over the
// page: about 4 MiB of turned rows (4 % of a colour Letter page at 600 dpi),
// a whole number of 16-row blocks. At 1 bit the pieces are long already,
// and a block column's byte-wise writes must stay within few cache lines.
constexpr std::size_t kStripBytes = std::size_t{4} << 20;
constexpr uint32_t kBlockRows = 16;
constexpr uint32_t kMaxBitStripRows = 128;

uint32_t strip_rows(std::size_t row_bytes, uint32_t bits_per_pixel) {
    std::size_t rows = kStripBytes / row_bytes / kBlockRows * kBlockRows;
    if (rows < kBlockRows) rows = kBlockRows;
    if (bits_per_pixel == 1 && rows > kMaxBitStripRows) rows = kMaxBitStripRows;
    return static_cast<uint32_t>(rows);
}

// The paper colour: grey and colour bytes are white at 255, black/white
// pixels at 0.
uint8_t white_byte(uint32_t bits_per_pixel) {
    return bits_per_pixel == 1 ? 0x00 : 0xFF;
}

UniqueFile open_page_file(const PageFile& file, const char* mode) {
    UniqueFile stream = open_page_stream(file, mode);
    if (!stream) DBG_ERR("open %s failed!,strerr=%s\n", file.name(), std::strerror(errno));
    return stream;
}

std::unique_ptr<uint8_t[]> allocate(std::size_t bytes) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// The whole page's memory is touched once, by the read: in huge pages that
// costs a fiftieth of the faults.
struct Unmap {
    std::size_t bytes;
    void operator()(uint8_t* memory) const { munmap(memory, bytes); }
};
using PageMemory = std::unique_ptr<uint8_t, Unmap>;

PageMemory allocate_page(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return PageMemory(nullptr, Unmap{bytes});
    madvise(memory, bytes, MADV_HUGEPAGE);
    return PageMemory(static_cast<uint8_t*>(memory), Unmap{bytes});
}

// Reads the raw page into page (height rows); rows the file does not hold
// in full are white. False when not even one row is there.
bool read_page(FILE* raw, uint8_t* page, std::size_t row_bytes, uint32_t height,
               uint32_t bits_per_pixel) {
    std::size_t rows = std::fread(page, row_bytes, height, raw);
    if (rows == 0) {
        DBG_ERR("raw page file holds no complete row\n");
        return false;
    }
    if (rows < height) {
        DBG_WARN("raw page file holds %zu of %u rows; the rest is white\n", rows, height);
        std::memset(page + rows * row_bytes, white_byte(bits_per_pixel),
                    (height - rows) * row_bytes);
    }
    return true;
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
    DBG_INFO("run into rotate file!\n");

    PageImage page{nullptr, width, height, bits_per_pixel, RowSize(bits_per_pixel, width)};
    TurnedSize size = turned_size(page, angle);
    DBG_INFO("Original row size:%d, New row size:%d!\n", static_cast<int>(page.row_bytes),
             static_cast<int>(RowSize(bits_per_pixel, size.width)));
    DBG_INFO("NEW with=%d,heigth=%d\n", static_cast<int>(size.width),
             static_cast<int>(size.height));

    int result = -1;
    std::size_t page_bytes = std::size_t{height} * page.row_bytes;
    PageMemory buffer = allocate_page(page_bytes + kPageReadSlack);
    if (!buffer) {
        DBG_ERR("no memory for a page of %zu bytes\n", page_bytes);
    } else if (read_page(raw.get(), buffer.get(), page.row_bytes, height, bits_per_pixel)) {
        raw.reset();
        std::memset(buffer.get() + page_bytes, 0, kPageReadSlack);
        page.data = buffer.get();
        if (write_turned(rotated.get(), page, angle, files.rotated.name())) result = 1;
    }
    buffer.reset();
    // The turned page is only whole once it reached the file.
    if (std::fclose(rotated.release()) != 0 && result == 1) {
        DBG_ERR("write to %s failed!,strerr=%s\n", files.rotated.name(), std::strerror(errno));
        result = -1;
    }
    files.rotated.set_size(result == 1 ? uint64_t{size.height} * RowSize(bits_per_pixel, size.width)
                                       : 0);
    DBG_INFO("Exit from RotateImage! [%d]\n", result);
    return result == 1 ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
}

}  // namespace velmo
