// velmo-usb-bed-host: plugs virtual scanners into the USB bed and runs a
// command (a front end) as its child while the bed serves them.
//
// Usage (under run_in_usb_bed.sh, which sets the umockdev preload):
//   velmo-usb-bed-host [--scanner [DAEMON OPTIONS]]... -- command [args...]
// Each --scanner starts one scanner, described with velmo-virtual-scanner's
// options (--model, --serial, --source-bits, --sheets, --fault,
// --fault-script, --wire-log); the options up to the next --scanner or --
// are its own. The scanners get the USB addresses 2, 3, ... in order.
// The child inherits LD_PRELOAD and UMOCKDEV_DIR, so its libusb finds the
// bed's devices and its usbfs requests reach this process. The exit status
// is the command's (128 + signal when it was killed).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "tests/usb/usb_bed.h"
#include "tests/usb/virtual_scanner_function.h"
#include "tools/virtual-scanner/net/daemon_options.h"

extern char** environ;

namespace {

using namespace velmo;

constexpr char kName[] = "velmo-usb-bed-host";

struct Plan {
    std::vector<vscan::DaemonOptions> scanners;
    char** command = nullptr;
};

// Splits the command line into the scanners' option groups and the command.
bool parse(int argc, char** argv, Plan& plan) {
    int i = 1;
    while (i < argc && std::string_view(argv[i]) == "--scanner") {
        int end = i + 1;
        while (end < argc && std::string_view(argv[end]) != "--scanner" &&
               std::string_view(argv[end]) != "--") {
            ++end;
        }
        // parse_daemon_options skips its argv[0]: the --scanner word.
        vscan::DaemonOptions options;
        if (auto error = vscan::parse_daemon_options(end - i, argv + i, options)) {
            std::fprintf(stderr, "%s: scanner %zu: %s\n", kName, plan.scanners.size() + 1,
                         error->c_str());
            return false;
        }
        plan.scanners.push_back(std::move(options));
        i = end;
    }
    if (i >= argc || std::string_view(argv[i]) != "--" || i + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--scanner [options]]... -- command [args...]\n", kName);
        return false;
    }
    plan.command = argv + i + 1;
    return true;
}

volatile sig_atomic_t g_child = 0;

// A stop request for the host is one for the command: the bed must stay
// up until the command is gone.
void forward(int signal_number) {
    if (g_child > 0) kill(static_cast<pid_t>(g_child), signal_number);
}

int run(char** command) {
    struct sigaction action {};
    action.sa_handler = forward;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    pid_t child = 0;
    int error = posix_spawnp(&child, command[0], nullptr, nullptr, command, environ);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot run %s: %s\n", kName, command[0], std::strerror(error));
        return 127;
    }
    g_child = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    g_child = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    if (!parse(argc, argv, plan)) return 2;
    if (!usbbed::UsbBed::preloaded()) {
        std::fprintf(stderr, "%s: run me through run_in_usb_bed.sh\n", kName);
        return 2;
    }
    std::vector<std::unique_ptr<vscan::VirtualScanner>> scanners;
    usbbed::UsbBed& bed = usbbed::UsbBed::instance();
    uint8_t address = 2;
    for (const vscan::DaemonOptions& options : plan.scanners) {
        auto scanner = std::make_unique<vscan::VirtualScanner>(options.scanner);
        if (!options.wire_log.empty() && !scanner->wire_log().open(options.wire_log)) {
            std::fprintf(stderr, "%s: cannot open the wire log %s\n", kName,
                         options.wire_log.c_str());
            return 1;
        }
        bed.add(usbbed::identity_of(*scanner, address++),
                std::make_unique<usbbed::VirtualScannerFunction>(*scanner));
        scanners.push_back(std::move(scanner));
    }
    int status = run(plan.command);
    // The devices go before the scanners behind them.
    bed.shut_down();
    return status;
}
