#include "transport/net/net_settings.h"

#include "transport/common/tick_count.h"
#include "transport/common/transport_api.h"

namespace velmo::net {

namespace {
constexpr std::array<uint64_t, 4> kDefaultTimeouts{5000, 5000, 5000, 5000};
constexpr uint64_t kUnknownSelector = 4294967295u;
}  // namespace

TimeoutTable& timeouts() {
    static TimeoutTable table(kDefaultTimeouts, kUnknownSelector);
    return table;
}

DeviceTimeouts& device_timeouts() {
    static DeviceTimeouts tables(timeouts(), kDefaultTimeouts, kUnknownSelector);
    return tables;
}

std::atomic<uint16_t> g_port{53550};

}  // namespace velmo::net

extern "C" {

int set_timeout(int selector, uint64_t ms) noexcept {
    return velmo::net::timeouts().set(selector, ms);
}

uint64_t get_timeout(int selector) noexcept {
    return velmo::net::timeouts().get(selector);
}

int set_device_timeout(int32_t device_number, int selector, uint64_t ms) noexcept {
    return velmo::net::device_timeouts()
        .own(static_cast<uint32_t>(device_number))
        .set(selector, ms);
}

uint64_t get_device_timeout(int32_t device_number, int selector) noexcept {
    return velmo::net::timeouts_of(device_number).get(selector);
}

// The selector has no meaning on the network: there is one port.
void set_endpoint(int /*selector*/, int value) noexcept {
    velmo::net::g_port.store(static_cast<uint16_t>(value));
}

int64_t GetTickCount() noexcept {
    return velmo::tick_count_ms();
}

}  // extern "C"
