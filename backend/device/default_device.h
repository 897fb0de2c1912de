#pragma once

namespace velmo {

// Records the network scanner opened last as the default line of velmo.conf
// in the system configuration directory: 1 rewritten, 4 not opened.
int WriteDefaultDevice(const char* address);

}  // namespace velmo
