// What the scanner's mechanism accepts as a parameter block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wire/wire_format.h"

namespace velmo::vscan {

// Why the block cannot be served, or nothing when it can. source_bits are
// the scanner's supported-source bits (byte 12 of its ScannerInfo).
std::optional<std::string> check_scan_params(const ScanParams& params, uint8_t source_bits);

// Bytes per device pixel of an accepted block: 1 grey, 3 colour.
uint32_t device_pixel_bytes(const ScanParams& params);

// The parameter block as a JSON object for the wire log.
std::string scan_params_json(const ScanParams& params);

}  // namespace velmo::vscan
