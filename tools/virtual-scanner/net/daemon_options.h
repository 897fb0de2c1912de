// The command line of velmo-virtual-scanner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/virtual-scanner/core/virtual_scanner.h"

namespace velmo::vscan {

struct DaemonOptions {
    uint16_t port = 53550;
    std::string address = "0.0.0.0";  // IPv4 address the sockets bind to
    ScannerConfig scanner;
    std::string wire_log;    // empty: no wire log
    double lifetime = 0;     // seconds until the daemon stops by itself; 0: no limit
    std::string ready_file;  // written (with the pid) once the sockets listen
    bool help = false;
};

// Parses the arguments; the error text names the bad one.
std::optional<std::string> parse_daemon_options(int argc, char** argv, DaemonOptions& out);

extern const char* const kDaemonUsage;

}  // namespace velmo::vscan
