// The identity and status request that both transports send to a scanner
// (NetaRequest) and the 80-byte record it answers with (ScannerInfo).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo {

inline constexpr std::size_t kNetaRequestSize = 12;
// The network probe sends only the magic, the marker and three zero bytes.
inline constexpr std::size_t kNetaProbeSize = 8;
inline constexpr std::size_t kScannerInfoSize = 80;
inline constexpr uint8_t kRequestMarker = 0x10;
inline constexpr uint8_t kReplyMarker = 0x20;

// Byte offsets inside a ScannerInfo record.
namespace info_offset {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kMarker = 4;
inline constexpr std::size_t kBusy = 5;
inline constexpr std::size_t kTickEcho = 8;
inline constexpr std::size_t kSourceBits = 12;
inline constexpr std::size_t kErrorBits = 13;
inline constexpr std::size_t kModelLength = 15;
inline constexpr std::size_t kModelName = 16;
inline constexpr std::size_t kModelNameSize = 64;
}  // namespace info_offset
static_assert(info_offset::kModelName + info_offset::kModelNameSize == kScannerInfoSize);

// Source bits (byte 12) and error bits (byte 13) of a ScannerInfo.
inline constexpr uint8_t kSourceAdf = 0x02;
inline constexpr uint8_t kSourceArdf = 0x04;
inline constexpr uint8_t kErrorJam = 0x04;
inline constexpr uint8_t kErrorCoverOpen = 0x02;
inline constexpr uint8_t kErrorCoverOpenAlt = 0x01;

using NetaRequestBytes = std::array<uint8_t, kNetaRequestSize>;
using ScannerInfoBytes = std::array<uint8_t, kScannerInfoSize>;

// "NETA", the request marker, three zero bytes and the low 32 bits of the
// tick count, least significant byte first.
NetaRequestBytes encode_neta_request(int64_t tick_count);

// The tick count a request carries (bytes 8..11), or false when the bytes are
// not a NetaRequest.
bool decode_neta_request(const uint8_t* bytes, std::size_t length, uint32_t* tick);

struct ScannerInfo {
    uint8_t marker = kReplyMarker;
    uint8_t busy = 0;
    uint32_t tick_echo = 0;
    uint8_t source_bits = 0;
    uint8_t error_bits = 0;
    std::string model;  // at most 63 characters on the wire
};

// The 80-byte record: "NETA", the fields, the model length at 15 and the
// NUL-terminated model name at 16.
ScannerInfoBytes encode_scanner_info(const ScannerInfo& info);

// Reads a record; the model name is bounded by the record even when its
// terminator is missing.
ScannerInfo decode_scanner_info(const uint8_t* record);

}  // namespace velmo
