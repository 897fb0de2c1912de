/*
 * Converts requests and status records between values and fixed byte layouts. The encoders start
 * from zeroed arrays, so bytes they don't set go out as zero. The record decoder takes no length,
 * so its caller must provide all 80 bytes.
 */
#include "transport/common/scanner_info.h"

#include <algorithm>
#include <cstring>

#include "transport/common/byte_order.h"

namespace velmo {

namespace {
constexpr char kMagic[4] = {'N', 'E', 'T', 'A'};
}

NetaRequestBytes encode_neta_request(int64_t tick_count) {
    NetaRequestBytes bytes{};
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    bytes[4] = kRequestMarker;
    // Only the low 32 bits travel: a tick of 4294967301 is sent as 5.
    put_le32(bytes.data() + 8, static_cast<uint32_t>(tick_count));
    return bytes;
}

bool decode_neta_request(const uint8_t* bytes, std::size_t length, uint32_t* tick) {
    if (bytes == nullptr || length < kNetaProbeSize) return false;
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || bytes[4] != kRequestMarker) return false;
    // A probe of 8 to 11 bytes is accepted too and reports tick 0.
    if (tick != nullptr) *tick = length >= kNetaRequestSize ? get_le32(bytes + 8) : 0;
    return true;
}

ScannerInfoBytes encode_scanner_info(const ScannerInfo& info) {
    ScannerInfoBytes record{};
    std::memcpy(record.data(), kMagic, sizeof kMagic);
    record[info_offset::kMarker] = info.marker;
    record[info_offset::kBusy] = info.busy;
    put_le32(record.data() + info_offset::kTickEcho, info.tick_echo);
    record[info_offset::kSourceBits] = info.source_bits;
    record[info_offset::kErrorBits] = info.error_bits;
    // At most 63, so the field's last byte stays zero as the terminator; a 70-character name is
    // cut to 63.
    std::size_t length = std::min(info.model.size(), info_offset::kModelNameSize - 1);
    record[info_offset::kModelLength] = static_cast<uint8_t>(length);
    std::memcpy(record.data() + info_offset::kModelName, info.model.data(), length);
    return record;
}

ScannerInfo decode_scanner_info(const uint8_t* record) {
    ScannerInfo info;
    info.marker = record[info_offset::kMarker];
    info.busy = record[info_offset::kBusy];
    info.tick_echo = get_le32(record + info_offset::kTickEcho);
    info.source_bits = record[info_offset::kSourceBits];
    info.error_bits = record[info_offset::kErrorBits];
    const char* name = reinterpret_cast<const char*>(record + info_offset::kModelName);
    // The length byte is not consulted: the name ends at the first NUL or after 64 bytes.
    info.model.assign(name, strnlen(name, info_offset::kModelNameSize));
    return info;
}

}  // namespace velmo
