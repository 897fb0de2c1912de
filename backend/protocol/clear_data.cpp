// Draining what a freshly opened device still holds from an earlier job.
#include <chrono>
#include <ctime>
#include <memory>
#include <new>

#include "backend/core/log_source.h"
#include "backend/protocol/device_io.h"
#include "backend/protocol/device_status.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr uint64_t kClearReadMs = 500;
constexpr int kClearChunk = 15300;

// Whether the device stays silent for silence_ms: one read of a single
// byte, so that any byte at all is seen (a longer read that times out
// would hide the bytes it got). The byte itself is stale, and dropped.
bool silent_for(SaneLayerDevice* handle, uint64_t silence_ms) {
    using namespace device_io;
    set_timeout(handle, kReadTimeout, silence_ms);
    set_timeout(handle, kFirstReadTimeout, silence_ms);
    uint8_t byte = 0;
    if (!read(handle, &byte, 1).ok()) {
        DBG_INFO("Clear data: silent for %llu ms\n", static_cast<unsigned long long>(silence_ms));
        return true;
    }
    DBG_INFO("Clear data: a byte within %llu ms of silence, clearing in full\n",
             static_cast<unsigned long long>(silence_ms));
    return false;
}

}  // namespace

// Every handle clears its own scanner: the time-outs changed here are the
// scanner's own (or, with plug-ins lacking per-device time-outs, the
// plug-in's, whose one scanning handle is this one).
void ClearData(SaneLayerDevice* handle, uint64_t silence_ms) {
    using namespace device_io;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kClearChunk]);
    if (!scratch) {
        DBG_ERR("Allocate memory fail\n");
        return;
    }
    uint64_t saved_read = get_timeout(handle, kReadTimeout);
    uint64_t saved_first = get_timeout(handle, kFirstReadTimeout);
    DBG_INFO("Begin to Clear Data!!,time=%ld,dev_line_len=%d\n",
             static_cast<long>(std::time(nullptr)), kClearChunk);
    // A device that never stops sending must not hold sane_start for ever:
    // the clear as a whole gets one drain time-out.
    uint64_t budget_ms = get_timeout(handle, kDrainTimeout);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
    if (silence_ms == 0 || silence_ms >= kClearReadMs || !silent_for(handle, silence_ms)) {
        set_timeout(handle, kReadTimeout, kClearReadMs);
        set_timeout(handle, kFirstReadTimeout, kClearReadMs);
        for (int got; (got = read(handle, scratch.get(), kClearChunk).value()) > 0;) {
            DBG_INFO("clear data : %d\n", got);
            if (std::chrono::steady_clock::now() >= deadline) {
                DBG_WARN("Clear data stopped after %llu ms, the device keeps sending\n",
                         static_cast<unsigned long long>(budget_ms));
                break;
            }
        }
    }
    DBG_INFO("End  Clear Data!!,time=%ld\n", static_cast<long>(std::time(nullptr)));
    set_timeout(handle, kReadTimeout, saved_read);
    set_timeout(handle, kFirstReadTimeout, saved_first);
}

}  // namespace velmo
