// The free-memory check before a page is scanned: a staged page is held
// whole in memory while it is turned, next to the pipeline's buffers. A
// grey or colour page turned as it is read adds one strip of about 4 MiB
// to it, which the minimum of free memory leaves room for.
#include "backend/feeder/memory_judgement.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/core/log_source.h"
#include "backend/feeder/side_cleanup.h"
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

// A cleaned side is held whole as grey or colour (a black/white side is
// packed only after its clean-up), beside the working images the clean-up
// makes of it: a 32-bit copy of a colour side, its straightened copy, a grey
// copy and masks. Six times the side covers them: a 600 dpi colour Legal
// side (5100 x 8400 pixels, 125 508 KiB) asks for about 735 MiB.
constexpr uint64_t kCleanedSideCopies = 6;

uint64_t image_kib(const ScanParams& params, bool cleaned) {
    uint64_t pixels = static_cast<uint64_t>(params.WidthPixels) * params.Lines;
    uint64_t bytes = params.DataType == kDataColour            ? 3 * pixels
                     : params.DataType == kDataGrey || cleaned ? pixels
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
    const bool cleaned = side_is_cleaned(handle);
    auto image = static_cast<int64_t>(image_kib(handle->scan.page.plan.scanparams, cleaned));
    DBG_INFO("---------------ImageSize =  %ld -----------\n", static_cast<long>(image));
    const int64_t copies = cleaned ? static_cast<int64_t>(kCleanedSideCopies) : 3;
    if (copies * image > free_kib || free_kib < kMinimumFreeKib) return SANE_STATUS_NO_MEM;
    return SANE_STATUS_GOOD;
}

}  // namespace velmo
