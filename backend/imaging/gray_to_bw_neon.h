// The black/white packing's vector loop on arm64.
#pragma once

#include <cstdint>

namespace velmo::gray_to_bw_neon {

// Packs the leading multiple of 16 of the n grey bytes of src into out like
// the byte loop (out may be src; bits are added to out unless overwrite)
// and returns how many pixels it packed.
uint32_t pack_wide(const uint8_t* src, uint8_t* out, uint32_t n, uint8_t threshold, bool overwrite);

}  // namespace velmo::gray_to_bw_neon
