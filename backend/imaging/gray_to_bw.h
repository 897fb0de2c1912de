// Packing grey rows to one bit per pixel.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmo {

// The black/white threshold: a grey byte below it is black. The option
// writes it, the processing thread reads it during a scan.
extern std::atomic<uint8_t> g_gray2bw_factor;

}  // namespace velmo
