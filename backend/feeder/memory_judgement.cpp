// The free-memory check before a page is scanned: a staged page is held
// whole in memory while it is turned, next to the pipeline's buffers.
#include "backend/feeder/memory_judgement.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/core/log_source.h"
#include "log/debug_log.h"
#include "transport/common/system_path.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;
constexpr int64_t kMinimumFreeKib = 61440;
constexpr std::size_t kMeminfoBytes = 8192;

// The number after label in text; value keeps its value when the label is
// missing.
void read_field(const char* text, const char* label, int64_t* value) {
    const char* found = std::strstr(text, label);
    if (found == nullptr) return;
    *value = std::strtoll(found + std::strlen(label), nullptr, 10);
}

uint64_t image_kib(const ScanParams& params) {
    uint64_t pixels = static_cast<uint64_t>(params.WidthPixels) * params.Lines;
    uint64_t bytes = params.DataType == kDataColour ? 3 * pixels
                     : params.DataType == kDataGrey ? pixels
                                                    : (pixels + 7) / 8;
    return bytes / 1024;
}

}  // namespace

void GetSystemMemory(int64_t* free_ram, int64_t* free_swap) {
    UniqueFile file(std::fopen(system_path("/proc/meminfo").c_str(), "r"));
    if (!file) {
        DBG_INFO("----------/proc/meminfo Open fail!---------\n");
        return;
    }
    char text[kMeminfoBytes + 1] = {};
    std::size_t got = std::fread(text, 1, kMeminfoBytes, file.get());
    text[got] = '\0';
    file.reset();
    read_field(text, "MemFree:", free_ram);
    read_field(text, "SwapFree:", free_swap);
    DBG_INFO("-------MemFreeRam = %ld   MemFreeSwap = %ld--------\n", static_cast<long>(*free_ram),
             static_cast<long>(*free_swap));
}

SANE_Status JudgeSystemMemory(SaneLayerDevice* handle) {
    int64_t free_ram = 0, free_swap = 0;
    GetSystemMemory(&free_ram, &free_swap);
    int64_t free_kib = free_ram + free_swap;
    DBG_INFO("-------FreeMem = %ld-------\n", static_cast<long>(free_kib));
    auto image = static_cast<int64_t>(image_kib(handle->scanparams));
    DBG_INFO("---------------ImageSize =  %ld -----------\n", static_cast<long>(image));
    if (3 * image > free_kib || free_kib < kMinimumFreeKib) return SANE_STATUS_NO_MEM;
    return SANE_STATUS_GOOD;
}

}  // namespace velmo
