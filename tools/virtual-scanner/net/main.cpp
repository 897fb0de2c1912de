// velmo-virtual-scanner: a network scanner of the LX family in software.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "tools/virtual-scanner/net/daemon_options.h"
#include "tools/virtual-scanner/net/net_server.h"

namespace {

// A volatile sig_atomic_t can be written from a signal handler, and the server's loop reads it
// afresh on each pass.
volatile std::sig_atomic_t g_stop = 0;

void request_stop(int) {
    g_stop = 1;
}

}  // namespace

// Exit status 2 means bad arguments, 1 a wire log or socket that could not be opened, and 0 help
// or a normal stop.
int main(int argc, char** argv) {
    using namespace velmo::vscan;
    DaemonOptions options;
    // Checked before the help flag, so errors win over --help.
    if (auto error = parse_daemon_options(argc, argv, options)) {
        std::fprintf(stderr, "velmo-virtual-scanner: %s\n%s", error->c_str(), kDaemonUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kDaemonUsage, stdout);
        return 0;
    }

    // SIGTERM and SIGINT stay blocked except while the loop waits, so a stop
    // request can never slip in between the check and the wait.
    sigset_t stop_signals, wait_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Also stores the previous mask in wait_mask. The two signals are then removed from it, in
    // case the parent process started this one with them blocked.
    sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
    sigdelset(&wait_mask, SIGTERM);
    sigdelset(&wait_mask, SIGINT);
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A write to a closed pipe then returns an error and does not end the process.
    signal(SIGPIPE, SIG_IGN);

    VirtualScanner scanner(options.scanner);
    if (!options.wire_log.empty() && !scanner.wire_log().open(options.wire_log)) {
        std::fprintf(stderr, "velmo-virtual-scanner: cannot open the wire log %s\n",
                     options.wire_log.c_str());
        return 1;
    }
    // Keeps a reference to scanner, so it is declared after it and destroyed first.
    NetServer server(scanner);
    if (auto error = server.listen(options.address, options.port)) {
        std::fprintf(stderr, "velmo-virtual-scanner: %s on %s:%u\n", error->c_str(),
                     options.address.c_str(), static_cast<unsigned>(options.port));
        return 1;
    }
    // Written only after listen() succeeded, so whoever waits for the file can connect at once.
    // The temporary stream closes at the end of the statement, which flushes the pid.
    if (!options.ready_file.empty()) {
        std::ofstream(options.ready_file) << getpid() << '\n';
    }
    std::fprintf(stderr, "velmo-virtual-scanner: %s (%s) on %s:%u\n", scanner.model().c_str(),
                 scanner.serial().c_str(), options.address.c_str(),
                 static_cast<unsigned>(options.port));

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.lifetime > 0) {
        // The lifetime may be fractional, so it is held as a double and cast to clock ticks; 2.5
        // becomes two and a half seconds.
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(options.lifetime));
    }
    server.run(g_stop, wait_mask, deadline);
    std::fprintf(stderr, "velmo-virtual-scanner: %s\n",
                 g_stop ? "stopped by signal" : "lifetime over");
    return 0;
}
