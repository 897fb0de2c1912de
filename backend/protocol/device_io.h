// The transport calls of the scanner protocol: every one goes through the
// plug-in that serves the handle's device and addresses it by its device
// number. A slot left unbound counts as a failed call, never as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend/core/handle.h"
#include "backend/core/result.h"
#include "backend/device/transport_binding.h"
#include "wire/wire_format.h"

namespace velmo::device_io {

// Time-out selectors of the transports.
inline constexpr int kFirstReadTimeout = 0;
inline constexpr int kReadTimeout = 1;
inline constexpr int kWriteTimeout = 2;
inline constexpr int kDrainTimeout = 3;

// The link type of the handle's device (USB for a value outside the link
// types), and the bound operations of the plug-in serving it.
int link_of(const SaneLayerDevice* handle);
const TransportOps& ops_of(const SaneLayerDevice* handle);
// The bytes sent or read (at least 1), or IO_ERROR reporting the plug-in's
// return code (below 1; -1 for a slot left unbound).
Result<int> write(const SaneLayerDevice* handle, const uint8_t* bytes, std::size_t length);
Result<int> read(const SaneLayerDevice* handle, uint8_t* bytes, std::size_t length);
// The settings of the handle's scanner, as backend/device/transport_settings.h
// reaches them.
void set_timeout(const SaneLayerDevice* handle, int selector, uint64_t ms);
uint64_t get_timeout(const SaneLayerDevice* handle, int selector);
// USB: the byte count of the coming page for the line reader; nothing on
// the network.
void set_data_total_size(const SaneLayerDevice* handle, int64_t total);

// The 8-byte packet of code with the current job identifier, as write.
Result<int> send_job_command(const SaneLayerDevice* handle, CommandCode code);
// The 4 code bytes alone, as write.
Result<int> send_code(const SaneLayerDevice* handle, CommandCode code);

}  // namespace velmo::device_io
