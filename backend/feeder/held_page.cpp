// Holding a collected page for its turn. Mapping the raw page file spares
// the copy out of the file and the fresh memory to copy into, which cost
// as much as the turn itself; a mapped file that shrinks under its mapping
// raises SIGBUS on the next touch, so a page file is mapped only where that
// cannot happen:
// - the page file has no name in any directory (created unnamed, or
//   unlinked at once; fstat's link count says 0): no other process can
//   open it, only our descriptor and the mapping hold it;
// - its writing is over, and it is as long as written (open_page_file
//   checked the size against what we wrote), which is the page: the
//   mapping covers no page of the file beyond its end;
// - we never write, truncate or punch it afterwards: a page file is
//   created anew for every page, and this one goes when its mapping does;
// - the bytes the kernels read beyond the last row lie in anonymous
//   memory of our own mapped right behind the file's pages (the kernel
//   fills the rest of the file's last page with zeros).
// A page file that kept a name, or holds other than the page's bytes, is
// read into memory of our own instead.
#include "backend/feeder/held_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "log/debug_log.h"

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

// The paper colour: grey and colour bytes are white at 255, black/white
// pixels at 0.
uint8_t white_byte(uint32_t bits_per_pixel) {
    return bits_per_pixel == 1 ? 0x00 : 0xFF;
}

std::size_t round_to_pages(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Room for bytes and the read slack behind them, readable only, none of it
// resident yet.
MappedBytes reserve(std::size_t bytes) {
    std::size_t length = round_to_pages(bytes + kPageReadSlack);
    void* memory =
        mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return {};
    return MappedBytes(static_cast<uint8_t*>(memory), length);
}

// The first page_bytes of raw mapped, as the comment at the top requires;
// none where it does not hold.
MappedBytes map_page(const PageFile& raw, std::size_t page_bytes) {
    struct stat info {};
    if (fstat(raw.fd(), &info) != 0 || info.st_nlink != 0 || raw.size() != page_bytes) return {};
    MappedBytes memory = reserve(page_bytes);
    if (!memory) return {};
    // All of it is read soon, in an order the kernel's read-ahead cannot
    // guess: its pages are mapped at once.
    void* mapped = mmap(memory.data(), round_to_pages(page_bytes), PROT_READ,
                        MAP_SHARED | MAP_FIXED | MAP_POPULATE, raw.fd(), 0);
    if (mapped == MAP_FAILED) return {};
    return memory;
}

// The whole page's memory is touched once, by the read: in huge pages that
// costs a fiftieth of the faults.
MappedBytes allocate_page(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return {};
    madvise(memory, bytes, MADV_HUGEPAGE);
    return MappedBytes(static_cast<uint8_t*>(memory), bytes);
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

}  // namespace

UniqueFile open_page_file(const PageFile& file, const char* mode) {
    UniqueFile stream = open_page_stream(file, mode);
    if (!stream) DBG_ERR("open %s failed!,strerr=%s\n", file.name(), std::strerror(errno));
    return stream;
}

bool hold_raw_page(const PageFile& raw, FILE* stream, PageImage& image, MappedBytes& memory) {
    image.row_bytes = RowSize(image.bits_per_pixel, image.width);
    const std::size_t page_bytes = std::size_t{image.height} * image.row_bytes;
    memory = map_page(raw, page_bytes);
    if (!memory) {
        memory = allocate_page(page_bytes + kPageReadSlack);
        if (!memory) {
            DBG_ERR("no memory for a page of %zu bytes\n", page_bytes);
            return false;
        }
        if (!read_page(stream, memory.data(), image.row_bytes, image.height,
                       image.bits_per_pixel)) {
            memory.reset();
            return false;
        }
        std::memset(memory.data() + page_bytes, 0, kPageReadSlack);
    }
    image.data = memory.data();
    return true;
}

void log_turn_start(const PageImage& page, int angle) {
    DBG_INFO("run into rotate file!\n");
    TurnedSize size = turned_size(page, angle);
    DBG_INFO("Original row size:%d, New row size:%d!\n",
             static_cast<int>(RowSize(page.bits_per_pixel, page.width)),
             static_cast<int>(RowSize(page.bits_per_pixel, size.width)));
    DBG_INFO("NEW with=%d,heigth=%d\n", static_cast<int>(size.width),
             static_cast<int>(size.height));
}

void log_turn_end(int result) {
    DBG_INFO("Exit from RotateImage! [%d]\n", result);
}

uint32_t strip_rows(std::size_t row_bytes, uint32_t bits_per_pixel) {
    std::size_t rows = kStripBytes / row_bytes / kBlockRows * kBlockRows;
    if (rows < kBlockRows) rows = kBlockRows;
    if (bits_per_pixel == 1 && rows > kMaxBitStripRows) rows = kMaxBitStripRows;
    return static_cast<uint32_t>(rows);
}

void turn_page(const PageImage& page, int angle, uint8_t* out) {
    TurnedSize size = turned_size(page, angle);
    std::size_t row_bytes = RowSize(page.bits_per_pixel, size.width);
    uint32_t rows = strip_rows(row_bytes, page.bits_per_pixel);
    for (uint32_t first = 0; first < size.height; first += rows) {
        uint32_t count = size.height - first < rows ? size.height - first : rows;
        turn_rows(page, angle, first, count, out + std::size_t{first} * row_bytes);
    }
}

}  // namespace velmo
