// Draining what a freshly opened device still holds from an earlier job.
#include <atomic>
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
    static uint8_t scratch[kClearChunk];
    for (int got; (got = read(handle, scratch, sizeof scratch)) > 0;) {
        DBG_INFO("clear data : %d\n", got);
    }
    DBG_INFO("End  Clear Data!!,time=%ld\n", static_cast<long>(std::time(nullptr)));
    set_timeout(handle, kReadTimeout, saved_read);
    set_timeout(handle, kFirstReadTimeout, saved_first);
    g_clearing = false;
}

}  // namespace velmo
