// Draining what a freshly opened device still holds from an earlier job.
#include <atomic>
#include <chrono>
#include <ctime>

#include "backend/core/log_source.h"
#include "backend/protocol/device_io.h"
#include "backend/protocol/device_status.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr uint64_t kClearReadMs = 500;
constexpr int kClearChunk = 15300;

// The transports' time-outs are process-wide, so one clear at a time.
std::atomic<bool> g_clearing{false};

}  // namespace

void ClearData(SaneLayerDevice* handle) {
    using namespace device_io;
    if (g_clearing.exchange(true)) return;
    uint64_t saved_read = get_timeout(handle, kReadTimeout);
    uint64_t saved_first = get_timeout(handle, kFirstReadTimeout);
    set_timeout(handle, kReadTimeout, kClearReadMs);
    set_timeout(handle, kFirstReadTimeout, kClearReadMs);
    DBG_INFO("Begin to Clear Data!!,time=%ld,dev_line_len=%d\n",
             static_cast<long>(std::time(nullptr)), kClearChunk);
    // A device that never stops sending must not hold sane_start for ever:
    // the clear as a whole gets one drain time-out.
    uint64_t budget_ms = get_timeout(handle, kDrainTimeout);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
    static uint8_t scratch[kClearChunk];
    for (int got; (got = read(handle, scratch, sizeof scratch)) > 0;) {
        DBG_INFO("clear data : %d\n", got);
        if (std::chrono::steady_clock::now() >= deadline) {
            DBG_WARN("Clear data stopped after %llu ms, the device keeps sending\n",
                     static_cast<unsigned long long>(budget_ms));
            break;
        }
    }
    DBG_INFO("End  Clear Data!!,time=%ld\n", static_cast<long>(std::time(nullptr)));
    set_timeout(handle, kReadTimeout, saved_read);
    set_timeout(handle, kFirstReadTimeout, saved_first);
    g_clearing = false;
}

}  // namespace velmo
