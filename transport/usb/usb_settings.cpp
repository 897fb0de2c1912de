/*
 * Holds the configurable time-outs and bulk endpoint addresses that the transfers use, and exports
 * C functions to set and read them. Time-outs live in one shared table plus a per-scanner set
 * built on it, while the endpoints are two atomics shared by all scanners.
 */
#include "transport/usb/usb_settings.h"

#include "transport/common/tick_count.h"
#include "transport/common/transport_api.h"
#include "transport/usb/log_source.h"

namespace velmo::usb {

namespace {
constexpr std::array<uint64_t, 4> kDefaultTimeouts{40000, 5000, 5000, 1000};
constexpr uint64_t kUnknownSelector = 0;
}  // namespace

TimeoutTable& timeouts() {
    static TimeoutTable table(kDefaultTimeouts, kUnknownSelector);
    return table;
}

// Calling timeouts() during construction makes the shared table finish first, so at exit it is
// destroyed after the per-scanner tables.
DeviceTimeouts& device_timeouts() {
    static DeviceTimeouts tables(timeouts(), kDefaultTimeouts, kUnknownSelector);
    return tables;
}

std::atomic<uint32_t> g_endpoint_in{0xFFFFFFFF};
std::atomic<uint32_t> g_endpoint_out{0xFFFFFFFF};

}  // namespace velmo::usb

using velmo::usb::kLogSource;

extern "C" {

int set_timeout(int selector, uint64_t ms) noexcept {
    return velmo::usb::timeouts().set(selector, ms);
}

uint64_t get_timeout(int selector) noexcept {
    return velmo::usb::timeouts().get(selector);
}

int set_device_timeout(int32_t device_number, int selector, uint64_t ms) noexcept {
    return velmo::usb::device_timeouts().own(static_cast<uint8_t>(device_number)).set(selector, ms);
}

uint64_t get_device_timeout(int32_t device_number, int selector) noexcept {
    return velmo::usb::timeouts_of(device_number).get(selector);
}

// Selector 1 is the IN endpoint and 0 the OUT endpoint: set_endpoint(1, 0x81) makes endpoint_in()
// return 0x81.
void set_endpoint(int selector, int value) noexcept {
    if (selector == 1) {
        velmo::usb::g_endpoint_in.store(static_cast<uint32_t>(value));
    } else if (selector == 0) {
        velmo::usb::g_endpoint_out.store(static_cast<uint32_t>(value));
    } else {
        DBG_ERR("flg: %d is invalid.\n", selector);
    }
}

int64_t GetTickCount() noexcept {
    return velmo::tick_count_ms();
}

}  // extern "C"
