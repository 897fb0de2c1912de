// What velmo-discover asks the scanners: who answers the broadcast, and in
// which state one scanner is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/discover/net_plugin.h"

namespace velmo::discover {

struct FoundScanner {
    uint32_t address = 0;  // network byte order
    std::string model;
};

// The scanners that answer the broadcast on the host's IPv4 interfaces.
std::vector<FoundScanner> find_scanners(const NetPluginOps& ops);

struct ScannerReport {
    std::string model;
    std::string state;  // ready, busy, jam, cover open, locked, warming up, ...
};

// Asks one address over the status port and, when that says the scanner is
// free, over its command connection (which alone tells a locked scanner or
// one warming up). Null with the reason in error when it does not answer.
std::optional<ScannerReport> ask_scanner(const NetPluginOps& ops, uint32_t address,
                                         std::string* error);

// The name of the first interface whose IPv4 subnet holds the address, or
// an empty text.
std::string interface_for(uint32_t address);

}  // namespace velmo::discover
