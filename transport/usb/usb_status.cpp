// The scanner status exchange over vendor control requests, and the small
// operating-system utility.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "transport/common/scanner_info.h"
#include "transport/common/system_path.h"
#include "transport/common/transport_api.h"
#include "transport/common/unique_fd.h"
#include "transport/usb/log_source.h"
#include "transport/usb/usb_state.h"

using velmo::usb::kLogSource;

namespace velmo::usb {
namespace {

inline constexpr uint8_t kRequestOut = 0x40;  // vendor, device, host to device
inline constexpr uint8_t kRequestIn = 0xC0;   // vendor, device, device to host
inline constexpr uint8_t kSendStatusRequest = 0x70;
inline constexpr uint8_t kFetchStatusAnswer = 0x71;
// Ten polls have nine pauses between them, so the pauses alone take up to 4.5 s, on top of the
// transfers themselves.
inline constexpr int kAnswerPolls = 10;
inline constexpr auto kPollPause = std::chrono::milliseconds(500);
inline constexpr std::size_t kIssueTextLimit = 255;

// A family device opened just for one status exchange, closed with its
// private context on scope exit.
class TemporaryOpen {
  public:
    // Opens the first family device at the address without claiming an interface, which control
    // requests to the device do not need. On any failure handle_ stays null, so callers must check
    // handle().
    explicit TemporaryOpen(uint8_t address) : context_(true) {
        if (!context_.ok()) {
            DBG_ERR("libusb_init Error\n");
            return;
        }
        list_.emplace(context_.get());
        if (!list_->ok()) return;
        for (libusb_device* device : *list_) {
            libusb_device_descriptor descriptor{};
            if (!read_device_descriptor(device, &descriptor)) continue;
            if (!is_family(descriptor) || libusb_get_device_address(device) != address) continue;
            libusb_device_handle* opened = nullptr;
            if (libusb_open(device, &opened) != LIBUSB_SUCCESS) {
                DBG_ERR("libusb_claim_interface Get Device Error\n");
                return;
            }
            handle_.reset(opened);
            DBG_INFO("reopen usb OK!\n");
            return;
        }
    }
    ~TemporaryOpen() {
        if (!handle_) return;
        handle_.reset();
        list_.reset();
        DBG_INFO("Close usb in get stats!\n");
    }
    TemporaryOpen(const TemporaryOpen&) = delete;
    TemporaryOpen& operator=(const TemporaryOpen&) = delete;

    libusb_device_handle* handle() const { return handle_.get(); }

  private:
    // Members are destroyed in reverse order: the handle closes first, then the list is freed, and
    // the private context exits last, as libusb requires. Keep this order.
    ContextRef context_;
    std::optional<DeviceList> list_;
    UsbHandle handle_;
};

}  // namespace
}  // namespace velmo::usb

extern "C" {

// Sends a request stamped with the current tick count, then polls until an answer carries the same
// stamp, which tells it from an answer left over from an earlier request. On a match the whole
// answer is copied to record, which must have room for a full ScannerInfoBytes unless it is null.
int GetScannerStatusFromIOCtl(libusb_device_handle* handle, unsigned char* record) noexcept {
    using namespace velmo::usb;
    velmo::NetaRequestBytes request = velmo::encode_neta_request(GetTickCount());
    int result = libusb_control_transfer(handle, kRequestOut, kSendStatusRequest, 0, 0,
                                         request.data(), request.size(), kControlTimeoutMs);
    if (result < 1) return 0;
    for (int poll = 0; poll < kAnswerPolls; ++poll) {
        if (poll > 0) std::this_thread::sleep_for(kPollPause);
        // Cleared for each poll, so a short transfer leaves zeros instead of bytes from the
        // previous answer.
        velmo::ScannerInfoBytes answer{};
        result = libusb_control_transfer(handle, kRequestIn, kFetchStatusAnswer, 0, 0,
                                         answer.data(), answer.size(), kControlTimeoutMs);
        const auto echo = velmo::info_offset::kTickEcho;
        if (result >= 0 &&
            std::equal(answer.begin() + echo, answer.begin() + echo + 4, request.begin() + echo)) {
            if (record != nullptr) std::memcpy(record, answer.data(), answer.size());
            break;
        }
    }
    return result >= 1 ? 1 : 0;
}

// Uses the open scanner's handle if there is one and otherwise opens the device for this call
// alone. Returns -1 when no handle can be had and 1 when record is null.
int GetStatusFromSpecialPort(int32_t device_number, unsigned char* record) noexcept {
    using namespace velmo::usb;
    DBG_INFO("Run into GetScannerInfo\n");
    libusb_device_handle* handle = lookup_handle(device_number);
    // Declared outside the branch so that a temporary handle stays open until the exchange below
    // is over.
    std::optional<TemporaryOpen> temporary;
    if (handle == nullptr) {
        DBG_ERR("GetScannerInfo: Device not found, will open it now\n");
        temporary.emplace(static_cast<uint8_t>(device_number));
        handle = temporary->handle();
        if (handle == nullptr) return -1;
    }
    if (record == nullptr) return 1;
    GetScannerStatusFromIOCtl(handle, record);
    return 0;
}

void GetOSinformation(char* buffer, int length) noexcept {
    using namespace velmo::usb;
    if (buffer == nullptr || length <= 0) return;
    velmo::UniqueFd fd(::open(velmo::system_path("/etc/issue").c_str(), O_RDONLY | O_CLOEXEC));
    // On this path the buffer is left as the caller passed it.
    if (!fd.valid()) {
        DBG_INFO("----------/etc/issue Open fail!---------\n");
        return;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    // One byte is kept for the terminator that the memset supplies: length 100 reads at most 99
    // bytes, length 1000 at most 255.
    std::size_t limit = std::min(static_cast<std::size_t>(length - 1), kIssueTextLimit);
    std::size_t got = 0;
    // A read may return less than asked, so it repeats until the limit, end of file or an error;
    // text read before an error is kept.
    while (got < limit) {
        ssize_t n = ::read(fd.get(), buffer + got, limit - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    fd.reset();
    // The text ends at its first NUL, whatever the file holds beyond.
    DBG_INFO("The OS is %s\n", buffer);
}

}  // extern "C"
