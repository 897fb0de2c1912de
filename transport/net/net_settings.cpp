#include "transport/net/net_settings.h"

#include "transport/common/tick_count.h"
#include "transport/common/transport_api.h"

namespace velmo::net {

TimeoutTable& timeouts() {
    static TimeoutTable table({5000, 5000, 5000, 5000}, 4294967295u);
    return table;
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

// The selector has no meaning on the network: there is one port.
void set_endpoint(int /*selector*/, int value) noexcept {
    velmo::net::g_port.store(static_cast<uint16_t>(value));
}

int64_t GetTickCount() noexcept {
    return velmo::tick_count_ms();
}

}  // extern "C"
