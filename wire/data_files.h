// The byte layout of the two calibration files the backend loads before a
// scan, shared with the tool that writes neutral and test tables.
#pragma once

#include <cstdint>

namespace velmo::data_files {

inline constexpr char kColorMatchFileName[] = "CMADFCRF-ulmar.bmp";
inline constexpr char kGammaFileName[] = "GAMATABLE-ulmar.txt";

// Colour-match file: a BMP file header and information header, then the
// 33 x 33 x 33 nodes of 3 bytes without gaps. Node (i0, i1, i2) belongs to
// the pixel bytes (first, second, third) and holds their outputs in reverse
// order, as BMP pixel data does.
inline constexpr uint32_t kFileHeaderBytes = 14;
inline constexpr uint32_t kInfoHeaderBytes = 40;
inline constexpr uint32_t kNodeDataOffset = kFileHeaderBytes + kInfoHeaderBytes;  // 54
inline constexpr int kNodesPerAxis = 33;
inline constexpr uint32_t kNodeCount = 33 * 33 * 33;  // 35937
inline constexpr uint32_t kNodeDataBytes = 3 * kNodeCount;
inline constexpr uint64_t kColorMatchFileBytes = kNodeDataOffset + kNodeDataBytes;  // 107865

// Byte offset of node (i0, i1, i2) within the node data.
constexpr uint32_t node_offset(int i0, int i1, int i2) {
    return 3u * static_cast<uint32_t>(i0 * 33 * 33 + i1 * 33 + i2);
}
// The input value node k stands for along each axis: 8k, and 255 for the
// last node, whose cell spans only 7 steps.
constexpr uint8_t node_input_value(int k) {
    return k >= kNodesPerAxis - 1 ? uint8_t{255} : static_cast<uint8_t>(8 * k);
}

// Gamma file: text, one decimal value per line, line n the output for grey n.
inline constexpr int kGammaEntries = 256;

}  // namespace velmo::data_files
