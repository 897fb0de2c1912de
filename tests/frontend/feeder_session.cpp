// velmo-feeder-session: a small SANE front end, through the SANE dll loader,
// that runs pages on one handle and cancels at chosen moments, which
// scanimage cannot do on purpose.
// Usage: velmo-feeder-session DEVICE [NAME=VALUE]... -- STEP...
//   NAME=VALUE        sets an option before the first step (strings as they
//                     are, integers, fixed-point numbers in mm)
//   page:FILE         starts, reads the page to its end into FILE (raw bytes);
//                     the next page of a batch follows with the next step
//   cancel-collecting starts, reads once (a staged page gives no bytes yet),
//                     cancels, reads until the end, and cancels once more
//                     (which ends the job, as front ends do)
//   cancel-serving    the same, cancelling after the first bytes arrived
//   end               cancels once (after a page: ends the job)
// Prints "STEP: START-STATUS, LAST-READ-STATUS, BYTES bytes" per step.
// The exit status is 1 when SANE cannot be used at all, else 0.
#include <sane/sane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/frontend/front_end_option.h"

namespace {

using velmo::test::set_option;

// Small reads, so that a test page takes several.
constexpr int kReadBuffer = 4096;
// Enough reads for any test page; a read path that never ends is a fault.
constexpr long kMaxReads = 1000000;

struct Outcome {
    SANE_Status start = SANE_STATUS_GOOD;
    SANE_Status last = SANE_STATUS_GOOD;
    long bytes = 0;
};

// Reads until a read is not GOOD; stop_at_bytes: until bytes arrived.
void read_on(SANE_Handle handle, Outcome& outcome, FILE* out, bool stop_at_bytes) {
    std::vector<SANE_Byte> buffer(kReadBuffer);
    for (long reads = 0; reads < kMaxReads; ++reads) {
        SANE_Int length = 0;
        outcome.last = sane_read(handle, buffer.data(), kReadBuffer, &length);
        if (outcome.last != SANE_STATUS_GOOD) return;
        outcome.bytes += length;
        if (out != nullptr) std::fwrite(buffer.data(), 1, static_cast<std::size_t>(length), out);
        if (stop_at_bytes && length > 0) return;
    }
    std::fprintf(stderr, "velmo-feeder-session: the page did not end\n");
}

Outcome run_step(SANE_Handle handle, const std::string& step) {
    Outcome outcome;
    if (step == "end") {
        sane_cancel(handle);
        return outcome;
    }
    outcome.start = sane_start(handle);
    if (outcome.start != SANE_STATUS_GOOD) return outcome;
    if (step.rfind("page:", 0) == 0) {
        FILE* out = std::fopen(step.substr(5).c_str(), "wb");
        read_on(handle, outcome, out, false);
        if (out != nullptr) std::fclose(out);
        return outcome;
    }
    SANE_Int length = 0;
    std::vector<SANE_Byte> buffer(kReadBuffer);
    if (step == "cancel-collecting") {
        outcome.last = sane_read(handle, buffer.data(), kReadBuffer, &length);
        outcome.bytes += length;
    } else {
        read_on(handle, outcome, nullptr, true);
    }
    sane_cancel(handle);
    read_on(handle, outcome, nullptr, false);
    sane_cancel(handle);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmo-feeder-session DEVICE [NAME=VALUE]... -- STEP...\n");
        return 1;
    }
    SANE_Int version = 0;
    SANE_Handle handle = nullptr;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return 1;
    if (sane_open(argv[1], &handle) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "velmo-feeder-session: cannot open %s\n", argv[1]);
        sane_exit();
        return 1;
    }
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!set_option(handle, argv[i])) std::printf("option %s refused\n", argv[i]);
    }
    for (++i; i < argc; ++i) {
        Outcome outcome = run_step(handle, argv[i]);
        std::printf("%s: %s, %s, %ld bytes\n", argv[i], sane_strstatus(outcome.start),
                    sane_strstatus(outcome.last), outcome.bytes);
        std::fflush(stdout);
    }
    sane_close(handle);
    sane_exit();
    return 0;
}
