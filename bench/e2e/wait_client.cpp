// A minimal SANE front end through Debian's dll loader that timestamps what
// a user waits for, on the host's monotonic clock (the virtual scanner's
// wire log carries the same clock, so the two line up):
//   wait_client pages DEVICE MODE DPI SOURCE PAGES
//       scans up to PAGES pages of a Letter area; per page the calls and
//       returns of sane_start, the first image byte and the EOF; then the
//       job's close (sane_cancel) and sane_close
//   wait_client cancel DEVICE MODE DPI BYTES
//       reads BYTES of a page, then calls sane_cancel from this (the front
//       end's) thread, reads until the read reports the cancel, closes
// Prints one JSON object; the exit status is 0 when every call behaved.
#include <sane/sane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

constexpr double kLetterWidthMm = 215.9;
constexpr double kLetterLengthMm = 279.4;

// Sets the option called name; false when the device has none by that name.
bool set_option(SANE_Handle h, const char* name, void* value) {
    SANE_Int count = 0;
    sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
    for (SANE_Int n = 1; n < count; ++n) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, n);
        if (d == nullptr || d->name == nullptr || std::strcmp(d->name, name) != 0) continue;
        return sane_control_option(h, n, SANE_ACTION_SET_VALUE, value, nullptr) == SANE_STATUS_GOOD;
    }
    return false;
}

bool set_up(SANE_Handle h, const char* mode, int dpi, const char* source) {
    std::string m = mode;
    std::string s = source;
    SANE_Int resolution = dpi;
    SANE_Fixed width = SANE_FIX(kLetterWidthMm);
    SANE_Fixed length = SANE_FIX(kLetterLengthMm);
    return set_option(h, "source", s.data()) && set_option(h, "mode", m.data()) &&
           set_option(h, "resolution", &resolution) && set_option(h, "br-x", &width) &&
           set_option(h, "br-y", &length);
}

struct Page {
    long long start_call, start_return, first_byte = 0, eof = 0;
    long long bytes = 0;
};

// Reads the page to its end; the status that ended it.
SANE_Status read_page(SANE_Handle h, Page& page, std::vector<SANE_Byte>& buffer,
                      long long limit = -1) {
    for (;;) {
        SANE_Int want = static_cast<SANE_Int>(buffer.size());
        if (limit >= 0 && page.bytes + want > limit)
            want = static_cast<SANE_Int>(limit - page.bytes);
        if (want == 0) return SANE_STATUS_GOOD;
        SANE_Int got = 0;
        SANE_Status status = sane_read(h, buffer.data(), want, &got);
        if (got > 0 && page.first_byte == 0) page.first_byte = now_us();
        page.bytes += got;
        if (status != SANE_STATUS_GOOD) {
            page.eof = now_us();
            return status;
        }
    }
}

void print_page(const Page& p) {
    std::printf(
        "{\"start_call_us\":%lld,\"start_return_us\":%lld,\"first_byte_us\":%lld,"
        "\"eof_us\":%lld,\"bytes\":%lld}",
        p.start_call, p.start_return, p.first_byte, p.eof, p.bytes);
}

int pages(SANE_Handle h, int max_pages, std::vector<SANE_Byte>& buffer) {
    std::vector<Page> done;
    int failures = 0;
    for (int n = 0; n < max_pages; ++n) {
        Page page{};
        page.start_call = now_us();
        SANE_Status status = sane_start(h);
        page.start_return = now_us();
        if (status == SANE_STATUS_NO_DOCS && n > 0) break;
        if (status != SANE_STATUS_GOOD) {
            std::fprintf(stderr, "sane_start: %s\n", sane_strstatus(status));
            ++failures;
            break;
        }
        status = read_page(h, page, buffer);
        if (status != SANE_STATUS_EOF) {
            std::fprintf(stderr, "sane_read: %s\n", sane_strstatus(status));
            ++failures;
            break;
        }
        done.push_back(page);
    }
    long long cancel_call = now_us();
    sane_cancel(h);
    long long cancel_return = now_us();
    sane_close(h);
    long long close_return = now_us();
    std::printf("{\"pages\":[");
    for (std::size_t n = 0; n < done.size(); ++n) {
        if (n > 0) std::printf(",");
        print_page(done[n]);
    }
    std::printf("],\"cancel_call_us\":%lld,\"cancel_return_us\":%lld,\"close_return_us\":%lld",
                cancel_call, cancel_return, close_return);
    return failures;
}

int cancel(SANE_Handle h, long long bytes, std::vector<SANE_Byte>& buffer) {
    Page page{};
    page.start_call = now_us();
    SANE_Status status = sane_start(h);
    page.start_return = now_us();
    if (status != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "sane_start: %s\n", sane_strstatus(status));
        return 1;
    }
    status = read_page(h, page, buffer, bytes);
    const long long cancel_call = now_us();
    sane_cancel(h);
    const long long cancel_return = now_us();
    Page rest{};
    if (status == SANE_STATUS_GOOD) status = read_page(h, rest, buffer);
    const long long cancelled = now_us();
    sane_close(h);
    const long long close_return = now_us();
    std::printf("{\"pages\":[");
    print_page(page);
    std::printf(
        "],\"cancel_call_us\":%lld,\"cancel_return_us\":%lld,\"cancelled_us\":%lld,"
        "\"close_return_us\":%lld,\"after_cancel_bytes\":%lld,\"read_status\":\"%s\"",
        cancel_call, cancel_return, cancelled, close_return, rest.bytes, sane_strstatus(status));
    return status == SANE_STATUS_CANCELLED ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool is_pages = argc == 7 && std::strcmp(argv[1], "pages") == 0;
    const bool is_cancel = argc == 6 && std::strcmp(argv[1], "cancel") == 0;
    if (!is_pages && !is_cancel) {
        std::fprintf(stderr,
                     "usage: wait_client pages DEVICE MODE DPI SOURCE PAGES\n"
                     "       wait_client cancel DEVICE MODE DPI BYTES\n");
        return 2;
    }
    const long long begin = now_us();
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return 1;
    SANE_Handle h = nullptr;
    const long long open_call = now_us();
    SANE_Status status = sane_open(argv[2], &h);
    const long long open_return = now_us();
    int failures = 0;
    if (status != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "sane_open: %s\n", sane_strstatus(status));
        failures = 1;
    } else if (!set_up(h, argv[3], std::atoi(argv[4]), is_pages ? argv[5] : "Flatbed")) {
        std::fprintf(stderr, "an option was refused\n");
        sane_close(h);
        failures = 1;
    } else {
        std::vector<SANE_Byte> buffer(1 << 20);
        failures = is_pages ? pages(h, std::atoi(argv[6]), buffer)
                            : cancel(h, std::atoll(argv[5]), buffer);
        std::printf(
            ",\"begin_us\":%lld,\"open_call_us\":%lld,\"open_return_us\":%lld,"
            "\"failures\":%d}\n",
            begin, open_call, open_return, failures);
    }
    sane_exit();
    return failures == 0 ? 0 : 1;
}
