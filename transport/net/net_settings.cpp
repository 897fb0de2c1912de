#include "transport/net/net_settings.h"

#include <array>

#include "log/debug_log.h"
#include "transport/common/tick_count.h"
#include "transport/common/transport_api.h"
#include "transport/net/log_source.h"

namespace velmo::net {

TimeoutTable& timeouts() {
    static TimeoutTable table({5000, 5000, 5000, 5000}, 4294967295u);
    return table;
}

std::atomic<uint16_t> g_port{53550};

namespace {

// Written by set_unechoed_scanners at sane_init, read by status requests of
// the same front-end thread; atomic so that no order of the two is a race.
constexpr int kUnechoedSlots = 16;
std::array<std::atomic<uint32_t>, kUnechoedSlots> g_unechoed{};
std::atomic<int> g_unechoed_count{0};

}  // namespace

bool tick_echo_checked(uint32_t address) {
    const int count = g_unechoed_count.load();
    for (int i = 0; i < count; ++i) {
        if (g_unechoed[static_cast<std::size_t>(i)].load() == address) return false;
    }
    return true;
}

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

void set_unechoed_scanners(const int32_t* device_numbers, int count) noexcept {
    using namespace velmo::net;
    if (device_numbers == nullptr || count < 0) count = 0;
    if (count > kUnechoedSlots) {
        DBG_WARN("Only the first %d scanners that do not echo the tick count are kept\n",
                 kUnechoedSlots);
        count = kUnechoedSlots;
    }
    g_unechoed_count.store(0);
    for (int i = 0; i < count; ++i) {
        g_unechoed[static_cast<std::size_t>(i)].store(static_cast<uint32_t>(device_numbers[i]));
    }
    g_unechoed_count.store(count);
}

int64_t GetTickCount() noexcept {
    return velmo::tick_count_ms();
}

}  // extern "C"
