// velmo-discover: lists the network scanners of the family that the driver
// can reach, and prints the velmo.conf line for one behind a router.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/discover/net_plugin.h"
#include "tools/discover/scanner_query.h"

namespace {

using velmo::discover::NetPlugin;

// A failed query of one address and an empty list both end with 1; a bad command line and a
// plug-in that does not load both end with 2.
constexpr int kFound = 0;
constexpr int kNothingFound = 1;
constexpr int kUsageOrSetup = 2;

constexpr const char* kUsage =
    "Usage: velmo-discover [ADDRESS]\n"
    "Without ADDRESS: lists the scanners that answer the broadcast on each\n"
    "IPv4 interface, with model, address and state.\n"
    "With ADDRESS: asks that IPv4 address directly (a scanner behind a\n"
    "router) and prints the line that makes the driver ask it too.\n";

// The address is in network byte order, as s_addr holds it, so it goes into in_addr unconverted.
std::string dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = "";
    in_addr in{address};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

void print_row(const std::string& interface, const std::string& address, const std::string& model,
               const std::string& state) {
    std::printf("%-15s %-15s %-10s %s\n", interface.c_str(), address.c_str(), model.c_str(),
                state.c_str());
}

int list_scanners(const NetPlugin& plugin) {
    auto found = velmo::discover::find_scanners(plugin.ops());
    if (found.empty()) {
        std::fprintf(stderr, "velmo-discover: no scanner answered on any IPv4 interface\n");
        return kNothingFound;
    }
    print_row("INTERFACE", "ADDRESS", "MODEL", "STATE");
    for (const auto& scanner : found) {
        // Each row needs a second, direct query, since the broadcast yields only address and
        // model. A scanner that fails it keeps its row, with the error text in the STATE column,
        // and the exit code stays kFound.
        std::string error;
        auto report = velmo::discover::ask_scanner(plugin.ops(), scanner.address, &error);
        print_row(velmo::discover::interface_for(scanner.address), dotted(scanner.address),
                  scanner.model, report ? report->state : error);
    }
    return kFound;
}

int ask_one(const NetPlugin& plugin, const char* text) {
    in_addr address{};
    // inet_pton takes only dotted decimal text, so a host name or a mistyped option is rejected
    // here, before any request goes out.
    if (inet_pton(AF_INET, text, &address) != 1) {
        std::fprintf(stderr, "velmo-discover: %s is no IPv4 address\n%s", text, kUsage);
        return kUsageOrSetup;
    }
    std::string error;
    auto report = velmo::discover::ask_scanner(plugin.ops(), address.s_addr, &error);
    if (!report) {
        std::fprintf(stderr, "velmo-discover: %s: %s\n", text, error.c_str());
        return kNothingFound;
    }
    std::string interface = velmo::discover::interface_for(address.s_addr);
    print_row("INTERFACE", "ADDRESS", "MODEL", "STATE");
    // An empty interface name means that no local subnet holds the address, so the row shows it as
    // reached through a router.
    print_row(interface.empty() ? "(routed)" : interface, dotted(address.s_addr), report->model,
              report->state);
    std::printf("# add to " VELMO_SANE_CONFIG_DIR "/velmo.conf:\nipv4 %s\n",
                dotted(address.s_addr).c_str());
    return kFound;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 ||
        (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        // Requested help goes to stdout with code 0; too many arguments print the same text to
        // stderr with code 2.
        std::fputs(kUsage, argc == 2 ? stdout : stderr);
        return argc == 2 ? kFound : kUsageOrSetup;
    }
    std::string error;
    // The plug-in object must outlive both modes, because its ops() point into the library that
    // its destructor closes.
    auto plugin = NetPlugin::load(&error);
    if (!plugin) {
        std::fprintf(stderr, "velmo-discover: %s\n", error.c_str());
        return kUsageOrSetup;
    }
    return argc == 2 ? ask_one(*plugin, argv[1]) : list_scanners(*plugin);
}
