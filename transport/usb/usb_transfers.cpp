// Reads, writes and drains on an open scanner's bulk endpoints. Image lines
// come from the line reader: one bulk transfer fetches a chunk of lines that
// later reads hand out one by one.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "transport/common/tick_count.h"
#include "transport/common/transport_api.h"
#include "transport/usb/log_source.h"
#include "transport/usb/raw_dump.h"
#include "transport/usb/usb_settings.h"
#include "transport/usb/usb_state.h"

using velmo::usb::kLogSource;

namespace velmo::usb {
namespace {

// Read sends lengths up to 16 to short_read and longer ones to line_read, so 17 bytes already
// count as an image line.
inline constexpr int kShortReadLimit = 16;
inline constexpr unsigned int kShortReadTimeoutMs = 15000;
inline constexpr int64_t kChunkLines = 64;
inline constexpr int kDrainBufferSize = 512;

// One direct bulk read with a fixed 15 s limit; it bypasses the line reader and the configured
// time-outs. Returns the bytes received, which may be fewer than length, or -1.
int short_read(libusb_device_handle* handle, unsigned char* buffer, int length) {
    DBG_INFO("=========Readstatus=====ReadTimeOut=%d\n", kShortReadTimeoutMs);
    int transferred = 0;
    int result = libusb_bulk_transfer(handle, endpoint_in(), buffer, length, &transferred,
                                      kShortReadTimeoutMs);
    if (result != LIBUSB_SUCCESS) {
        DBG_INFO("usb_bulk_read return : %d,timeout==%d s\n", result, kShortReadTimeoutMs / 1000);
        return -1;
    }
    return transferred;
}

// Bytes of the next chunk: normally 64 lines, but when 65 to 127 lines of the
// page remain and no chunk is under way, all of them in one transfer.
int64_t chunk_size(const LineReader& reader, int64_t line) {
    // Whole lines of the page not yet handed out; line is at least 17 here, because Read takes
    // shorter lengths elsewhere. While the page total is still 0 this is 0 or less, and the
    // 64-line chunk applies.
    int64_t remaining = (reader.usb_total_size - reader.USBreadSize) / line;
    // If each transfer fills, a page of 200 lines is fetched as 64, 64 and then 72 lines: the 136
    // left after the first chunk are too many, but 72 fall in the range, which avoids a last chunk
    // of 8.
    if (remaining >= kChunkLines + 1 && remaining <= 2 * kChunkLines - 1 &&
        reader.line_index == 0 && !reader.pDataBuff) {
        DBG_INFO("read last buffsize is %d,USBreadSize==%ld,pDataBuff=%p\n",
                 static_cast<int>(remaining * line), static_cast<long>(reader.USBreadSize),
                 static_cast<void*>(reader.pDataBuff.get()));
        return remaining * line;
    }
    return kChunkLines * line;
}

bool fetch_chunk(LineReader& reader, libusb_device_handle* handle, int size, int line,
                 unsigned int timeout) {
    std::memset(reader.pDataBuff.get(), 0, static_cast<std::size_t>(size));
    int transferred = 0;
    int result = libusb_bulk_transfer(handle, endpoint_in(), reader.pDataBuff.get(), size,
                                      &transferred, timeout);
    if (result != LIBUSB_SUCCESS) {
        DBG_INFO("libusb_bulk_transfer return : %d,timeout=%d\n", result, timeout);
        DBG_INFO("status:%s,total_len=%d\n", std::strerror(errno), transferred);
        reader.fill_length = 0;
        return false;
    }
    // A transfer may end early, so the count received, not the size asked for, decides how many
    // lines line_read hands out.
    reader.fill_length = static_cast<uint32_t>(transferred);
    append_raw_dump(reader.pDataBuff.get(), reader.fill_length);
    DBG_INFO("The read len total is %d,linesize=%d\n", transferred, line);
    return true;
}

// One image line of `line` bytes into destination (null: fetch and drop a
// chunk). Every failure leaves the reader idle, so the next call starts with
// a fresh chunk transfer.
int line_read(int32_t device_number, unsigned char* destination, int line) {
    unsigned int timeout = libusb_timeout(timeouts_of(device_number).take_usb_read_limit());
    OpenedUsbDevice* device = lookup_device(device_number);
    if (device == nullptr) {
        DBG_ERR("read: Device not found or cancelled!\n");
        return -1;
    }
    libusb_device_handle* handle = device->handle.get();
    LineReader& reader = device->reader;
    // A used-up chunk is freed rather than refilled, since the next one may have another size and
    // chunk_size picks the long transfer only when no buffer is held. A null destination also
    // gives up lines still waiting.
    if (reader.fill_length == 0 || (destination == nullptr && reader.pDataBuff)) {
        reader.discard_chunk();
    }
    int64_t size = chunk_size(reader, line);
    if (!reader.pDataBuff) {
        reader.line_index = 0;
        reader.fill_length = 0;
        // The transfer length is an int, so a larger chunk is not allocated and takes the failure
        // path below; 64 lines of 40000000 bytes would be 2560000000.
        if (size <= INT_MAX) {
            reader.pDataBuff.reset(
                static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size))));
        }
        if (!reader.pDataBuff) {
            DBG_INFO("malloc buff failde in read data\n");
            return -1;
        }
    }
    // line_index is 0 here only with a buffer allocated just above, because a chunk in use has
    // handed out at least one line. The size passed therefore matches the allocation.
    if (reader.line_index == 0 &&
        !fetch_chunk(reader, handle, static_cast<int>(size), line, timeout)) {
        return -1;
    }
    // Rounds down, so a partial line at the end is not handed out: 1000 bytes at 300 a line give 3
    // lines. Less than one line gives 0 and fails below.
    uint32_t lines = reader.fill_length / static_cast<uint32_t>(line);
    if (static_cast<uint32_t>(reader.line_index) >= lines || destination == nullptr) {
        reader.fill_length = 0;
        reader.line_index = 0;
        return -1;
    }
    // The offset is right only if the calls that share a chunk use the same line length.
    std::memcpy(destination,
                reader.pDataBuff.get() +
                    static_cast<std::size_t>(reader.line_index) * static_cast<std::size_t>(line),
                static_cast<std::size_t>(line));
    // Counts bytes handed out rather than fetched; chunk_size subtracts it from the page total.
    reader.USBreadSize += line;
    ++reader.line_index;
    // After the last line, the zero fill_length makes the next call free the buffer and fetch
    // anew.
    if (static_cast<uint32_t>(reader.line_index) == lines) {
        reader.fill_length = 0;
        reader.line_index = 0;
    }
    return line;
}

}  // namespace
}  // namespace velmo::usb

extern "C" {

int Read(int32_t device_number, unsigned char* buffer, int length) noexcept {
    using namespace velmo::usb;
    if (length > kShortReadLimit) return line_read(device_number, buffer, length);
    libusb_device_handle* handle = lookup_handle(device_number);
    if (handle == nullptr) {
        DBG_ERR("read: Device not found or cancelled!\n");
        return -1;
    }
    if (buffer == nullptr || length < 0) return -1;
    return short_read(handle, buffer, length);
}

// Returns the bytes sent, which can be fewer than length: if 600 of 1000 bytes go out and the next
// transfer fails, the result is 600. Only a device that is not open gives -1.
int Write(int32_t device_number, unsigned char* buffer, int length) noexcept {
    using namespace velmo::usb;
    libusb_device_handle* handle = lookup_handle(device_number);
    if (handle == nullptr) {
        DBG_ERR("write: Device not found\n");
        return -1;
    }
    if (buffer == nullptr) return 0;
    unsigned int timeout = libusb_timeout(timeouts_of(device_number).get(velmo::kWrite));
    int sent = 0;
    while (sent < length) {
        int transferred = 0;
        int result = libusb_bulk_transfer(handle, endpoint_out(), buffer + sent, length - sent,
                                          &transferred, timeout);
        if (result != LIBUSB_SUCCESS) {
            DBG_ERR("usb_bulk_write return : %d,timeout==%d\n", result, timeout);
            DBG_INFO("status:%s\n", std::strerror(errno));
            break;
        }
        // A transfer that moves nothing would otherwise repeat for ever.
        if (transferred <= 0) break;
        sent += transferred;
    }
    return sent;
}

void clear_unread_data(int32_t device_number) noexcept {
    using namespace velmo::usb;
    std::unique_ptr<unsigned char, FreeDeleter> scratch(
        static_cast<unsigned char*>(std::calloc(kDrainBufferSize, 1)));
    if (!scratch) {
        DBG_ERR("clear_unread_data Allocate memory fail.\n");
        return;
    }
    libusb_device_handle* handle = lookup_handle(device_number);
    if (handle == nullptr) return;
    // Each transfer waits for the drain time-out, but the whole drain never
    // takes longer than that either: a scanner that keeps sending must not
    // hold the close for as long as it sends.
    uint64_t budget_ms =
        std::clamp<uint64_t>(timeouts_of(device_number).get(velmo::kDrain), 1, UINT_MAX);
    const int64_t end_ms = velmo::tick_count_ms() + static_cast<int64_t>(budget_ms);
    long long total = 0;
    // left is above 0 inside the loop, so libusb never gets 0, which means no time limit. With a
    // 1000 ms budget, a transfer that returns after 300 ms leaves 700 ms for the next.
    for (int64_t left; (left = end_ms - velmo::tick_count_ms()) > 0;) {
        int transferred = 0;
        int result =
            libusb_bulk_transfer(handle, endpoint_in(), scratch.get(), kDrainBufferSize,
                                 &transferred, libusb_timeout(static_cast<uint64_t>(left)));
        if (result != LIBUSB_SUCCESS || transferred < 1) break;
        total += transferred;
    }
    if (total > 0 && velmo::tick_count_ms() >= end_ms)
        DBG_INFO("Drain time-out of %llu ms used up, %lld bytes thrown away\n",
                 static_cast<unsigned long long>(budget_ms), total);
    DBG_INFO("handle %p\n", static_cast<void*>(handle));
    DBG_INFO("errorcode string= %s\n", std::strerror(errno));
    DBG_INFO("%d bytes data unreaded!\n", static_cast<int>(std::min<long long>(total, INT_MAX)));
}

namespace {
// chunk_size works out the lines left from these two byte counts. A chunk already held is not
// touched.
void restart_page(velmo::usb::LineReader& reader, int64_t total) {
    reader.usb_total_size = total;
    reader.USBreadSize = 0;
}
}  // namespace

// Applies the byte total to the scanners open now; one opened later starts with a total of 0.
void USB_SetDataTotalSize(int64_t total) noexcept {
    using namespace velmo::usb;
    DBG_INFO("set usb total size==%ld\n", static_cast<long>(total));
    opened_devices().for_each_opened(
        [total](OpenedUsbDevice& device) { restart_page(device.reader, total); });
}

void USB_SetDeviceDataTotalSize(int32_t device_number, int64_t total) noexcept {
    using namespace velmo::usb;
    DBG_INFO("set usb total size==%ld\n", static_cast<long>(total));
    if (OpenedUsbDevice* device = lookup_device(device_number)) restart_page(device->reader, total);
}

}  // extern "C"
