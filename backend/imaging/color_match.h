// Colour correction through the 33 x 33 x 33 node table of the colour-match
// file, with trilinear weights in 1/1024 units; one table for all handles.
#pragma once

#include <cstdint>
#include <memory>

#include "log/debug_log.h"
#include "wire/data_files.h"

namespace velmo {

inline constexpr uint64_t kColorMatchMinFileSize = data_files::kColorMatchFileBytes;  // 107865

struct ColorMatchTable {
    uint8_t file_header[14] = {};
    uint64_t file_size = 0;
    std::unique_ptr<uint8_t[]> lut;      // the file from byte 14 on; null when none is loaded
    const uint8_t* node_data = nullptr;  // lut + 40: file offset 54
    // [cell type][f0 * 81 + f1 * 9 + f2][corner d0 * 4 + d1 * 2 + d2]; the
    // cell type has bit 2 (bit 1, bit 0) set when the first (second, third)
    // byte lies in a full cell of 8 steps rather than the last one of 7.
    int32_t weight[8][729][8] = {};
    bool weights_built = false;
};

struct ToneTable;

// Builds the weight table (once per process) and marks no table loaded.
void InitColorMatch(ColorMatchTable* match);
// Frees a loaded table; the weights stay.
void DestroyColorMatch(ColorMatchTable* match);
// 1 when the file was loaded, 0 otherwise (then no table is loaded). A file
// too short to hold every node is refused like a missing one.
int LoadCMFile(ColorMatchTable* match, const char* path);
// Size of the file in bytes, 0 when it cannot be opened.
uint64_t GetFileSize(const char* path);
void CreateWeightTable(ColorMatchTable* match);
// Corrects pixels 3-byte pixels from src into dst (they may be the same
// row), then maps every byte through tone unless it is null; 1, or 0 when
// no table is loaded (then only tone is applied).
int ColorMatch(const ColorMatchTable* match, const uint8_t* src, uint8_t* dst, uint32_t pixels,
               const ToneTable* tone = nullptr);
void DoInterpolationFor333333LUTpix(const ColorMatchTable* match, const uint8_t* in, uint8_t* out);

}  // namespace velmo

// The 24-bit value r + g * 256 + b * 65536 of one pixel.
extern "C" VELMO_EXPORT uint32_t RGBPixelIndex(uint8_t r, uint8_t g, uint8_t b) noexcept;
