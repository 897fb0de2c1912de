// The block loops of the scaling stages with byte shuffles (SSSE3 and AVX2
// on x86-64, NEON on arm64). Each handles only the blocks its caller found
// safe; the caller finishes the row with the plain loop. The dropping loops
// need scale_plans::simd_supported(), widening
// scale_plans::widen_simd_supported().
#pragma once

#include <cstdint>

#include "backend/imaging/scale_plans.h"

namespace velmo::scale_simd {

// Compacts blocks blocks of block_bytes bytes of row in place: block b is
// loaded as 16 bytes at b * block_bytes, shuffled by pack[b] and stored as
// 16 bytes at kept_before[b] * pixel_bytes.
void pack_blocks(uint8_t* row, const scale_plans::Shuffle* pack, const uint32_t* kept_before,
                 uint32_t blocks, uint32_t block_bytes, uint32_t pixel_bytes);
// The same over 16-column grey blocks, each kept column replaced by the
// result of its group's black/white vote (threshold: below it is dark).
void vote_blocks(uint8_t* row, const scale_plans::Shuffle* pack,
                 const scale_plans::VoteBlock* votes, const uint32_t* kept_before, uint32_t blocks,
                 uint8_t threshold);
// Writes the 16 * count output bytes of units from the row src; black/white
// rows interpolate darkness between the device bytes.
void widen_units(const uint8_t* src, uint8_t* out, const scale_plans::WidenUnit* units,
                 uint32_t count, bool bw, uint8_t threshold);

}  // namespace velmo::scale_simd
