// velmo-two-handles: a small SANE front end, through the SANE dll loader,
// that holds two handles at once, as a front end with two windows does: the
// first handle's page is started and read a little, then the second handle
// starts (and is cancelled), then the first page is read to its end.
// Usage: velmo-two-handles OUT FIRST [NAME=VALUE]... -- SECOND [NAME=VALUE]...
//   OUT gets the first page's bytes. Options as velmo-feeder-session takes them.
// Prints "first: START-STATUS, LAST-READ-STATUS, BYTES bytes" and
// "second: START-STATUS". The exit status is 1 when SANE cannot be used at
// all, else 0.
#include <sane/sane.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/frontend/front_end_option.h"

namespace {

constexpr int kReadBuffer = 4096;
// Enough reads for any test page; a read path that never ends is a fault.
constexpr long kMaxReads = 1000000;

// Opens the device and sets the options that follow it up to "--" (or the
// end); null when it cannot be opened.
SANE_Handle open_with_options(char** argv, int argc, int& i) {
    SANE_Handle handle = nullptr;
    const char* name = argv[i++];
    if (sane_open(name, &handle) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "velmo-two-handles: cannot open %s\n", name);
        return nullptr;
    }
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!velmo::test::set_option(handle, argv[i])) std::printf("option %s refused\n", argv[i]);
    }
    ++i;
    return handle;
}

// Reads into out until a read is not GOOD, or after the first bytes when
// first_bytes_only; the last status.
SANE_Status read_on(SANE_Handle handle, FILE* out, long& bytes, bool first_bytes_only) {
    std::vector<SANE_Byte> buffer(kReadBuffer);
    for (long reads = 0; reads < kMaxReads; ++reads) {
        SANE_Int length = 0;
        SANE_Status status = sane_read(handle, buffer.data(), kReadBuffer, &length);
        if (status != SANE_STATUS_GOOD) return status;
        bytes += length;
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(length), out);
        if (first_bytes_only && length > 0) return status;
    }
    std::fprintf(stderr, "velmo-two-handles: the page did not end\n");
    return SANE_STATUS_IO_ERROR;
}

void run(SANE_Handle first, SANE_Handle second, FILE* out) {
    long bytes = 0;
    SANE_Status start = sane_start(first);
    SANE_Status last = start;
    if (start == SANE_STATUS_GOOD) last = read_on(first, out, bytes, true);
    // The second handle's start loads what its scan needs while the first
    // page is under way; its page is not wanted.
    const SANE_Status second_start = sane_start(second);
    sane_cancel(second);
    sane_cancel(second);
    if (last == SANE_STATUS_GOOD) last = read_on(first, out, bytes, false);
    sane_cancel(first);
    std::printf("first: %s, %s, %ld bytes\n", sane_strstatus(start), sane_strstatus(last), bytes);
    std::printf("second: %s\n", sane_strstatus(second_start));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: velmo-two-handles OUT FIRST [NAME=VALUE]... -- SECOND "
                     "[NAME=VALUE]...\n");
        return 1;
    }
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return 1;
    int i = 2;
    SANE_Handle first = open_with_options(argv, argc, i);
    SANE_Handle second = first != nullptr && i < argc ? open_with_options(argv, argc, i) : nullptr;
    FILE* out = std::fopen(argv[1], "wb");
    int result = 1;
    if (first != nullptr && second != nullptr && out != nullptr) {
        run(first, second, out);
        result = 0;
    }
    if (out != nullptr) std::fclose(out);
    if (second != nullptr) sane_close(second);
    if (first != nullptr) sane_close(first);
    sane_exit();
    return result;
}
