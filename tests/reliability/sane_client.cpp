// A SANE front end for the reliability runs: it drives a backend through
// Debian's dll loader (libsane.so.1) the way scanimage does, and can also
// cancel at chosen points (between reads, or from a signal handler while
// sane_read blocks), run long feeder batches that change orientation between
// sheets, check grey pages byte for byte against the virtual scanner's
// chart, and cycle sane_open/sane_close and sane_init/sane_exit. It prints
// one JSON object per page or run, with the process's resident memory and
// open descriptors.
//
// Usage: velmo-sane-client [-d DEVICE] [--set NAME=VALUE]... [--chart FIRST]
//                          [--landscape-every K] COMMAND
//   batch N                   up to N pages, until the feeder is empty
//   cancel N SEED thread|signal [MS]
//                             N scans, each cancelled at a seeded random
//                             point (a byte offset, or with signal a delay
//                             below MS milliseconds, default 500), each
//                             followed by the two-call cancel
//   cycles OPENS INITS        sane_open/sane_close, then sane_init/sane_exit
// --chart FIRST: grey pages at a native resolution are compared with the
// chart, the first page being the scanner's page FIRST.
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <sys/time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/chart_page.h"
#include "tests/reliability/process_usage.h"

namespace {

using velmo::reliability::open_descriptors;
using velmo::reliability::resident_kib;

struct Settings {
    std::string device;
    std::vector<std::pair<std::string, std::string>> options;
    long chart_first = -1;
    int landscape_every = 0;
};

volatile SANE_Handle g_handle = nullptr;

void cancel_from_signal(int) {
    if (g_handle != nullptr) sane_cancel(g_handle);
}

int option_index(SANE_Handle h, const std::string& name) {
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d == nullptr) return -1;
        if (d->name != nullptr && name == d->name) return i;
    }
}

bool set_option(SANE_Handle h, const std::string& name, const std::string& value) {
    int index = option_index(h, name);
    if (index < 0) return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, index);
    SANE_Status status;
    if (d->type == SANE_TYPE_STRING) {
        std::vector<char> text(static_cast<std::size_t>(d->size) + value.size() + 1);
        std::strcpy(text.data(), value.c_str());
        status = sane_control_option(h, index, SANE_ACTION_SET_VALUE, text.data(), nullptr);
    } else {
        double number = std::strtod(value.c_str(), nullptr);
        SANE_Word word =
            d->type == SANE_TYPE_FIXED ? SANE_FIX(number) : static_cast<SANE_Word>(number);
        status = sane_control_option(h, index, SANE_ACTION_SET_VALUE, &word, nullptr);
    }
    if (status != SANE_STATUS_GOOD)
        std::fprintf(stderr, "option %s=%s: %s\n", name.c_str(), value.c_str(),
                     sane_strstatus(status));
    return status == SANE_STATUS_GOOD;
}

SANE_Word word_option(SANE_Handle h, const char* name) {
    SANE_Word word = 0;
    int index = option_index(h, name);
    if (index >= 0) sane_control_option(h, index, SANE_ACTION_GET_VALUE, &word, nullptr);
    return word;
}

std::string string_option(SANE_Handle h, const char* name) {
    char text[256] = {};
    int index = option_index(h, name);
    if (index >= 0) sane_control_option(h, index, SANE_ACTION_GET_VALUE, text, nullptr);
    return text;
}

// Reads until the backend ends the page; cancel_at >= 0 cancels from this
// thread once that many bytes are in. Returns the last status.
SANE_Status read_page(SANE_Handle h, std::vector<uint8_t>& page, long cancel_at) {
    std::vector<uint8_t> buffer(32768);
    bool cancelled = false;
    for (;;) {
        if (!cancelled && cancel_at >= 0 && static_cast<long>(page.size()) >= cancel_at) {
            sane_cancel(h);
            cancelled = true;
        }
        SANE_Int got = 0;
        SANE_Status status =
            sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
        if (got > 0) page.insert(page.end(), buffer.begin(), buffer.begin() + got);
        if (status != SANE_STATUS_GOOD) return status;
    }
}

void print_usage_fields() {
    std::printf("\"rss_kib\":%ld,\"fds\":%d}\n", resident_kib(), open_descriptors());
    std::fflush(stdout);
}

SANE_Handle open_device(const Settings& s) {
    std::string name = s.device;
    if (name.empty()) {
        const SANE_Device** list = nullptr;
        if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || list[0] == nullptr)
            return nullptr;
        name = list[0]->name;
    }
    SANE_Handle h = nullptr;
    SANE_Status status = sane_open(name.c_str(), &h);
    if (status != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "open %s: %s\n", name.c_str(), sane_strstatus(status));
        return nullptr;
    }
    for (const auto& [option, value] : s.options)
        if (!set_option(h, option, value)) {
            sane_close(h);
            return nullptr;
        }
    return h;
}

// The angle the driver turns page k (0-based) of a batch by.
int page_angle(SANE_Handle h, long k) {
    const bool landscape = string_option(h, "Orientation") == "Landscape";
    const bool back = string_option(h, SANE_NAME_SCAN_SOURCE) == "ARDF(Top to Top)" && k % 2 == 1;
    if (landscape) return back ? 270 : 90;
    return back ? 180 : 0;
}

// Compares a grey page with the chart; -1 when it cannot be checked.
int chart_matches(SANE_Handle h, const SANE_Parameters& p, const std::vector<uint8_t>& page,
                  uint32_t chart_page, int angle) {
    const SANE_Word dpi = word_option(h, SANE_NAME_SCAN_RESOLUTION);
    if (p.format != SANE_FRAME_GRAY || p.depth != 8 || (dpi != 300 && dpi != 600)) return -1;
    velmo::reliability::ChartPage c;
    c.chart_page = chart_page;
    const double scale = dpi / 65536.0 / 25.4;
    const bool quarter = angle == 90 || angle == 270;
    const auto width = static_cast<uint32_t>(quarter ? p.lines : p.pixels_per_line);
    // Where the scanner is told to start: on the glass the left edge is
    // raised to a multiple of 4 pixels (and a start within 8 pixels is the
    // edge); from a feeder an area at the left edge is centred on the paper
    // path, the width first padded to a multiple of 4.
    auto x = static_cast<uint32_t>(word_option(h, SANE_NAME_SCAN_TL_X) * scale);
    const auto max_x = static_cast<uint32_t>(dpi * 85 / 10);
    if (string_option(h, SANE_NAME_SCAN_SOURCE) == "Flatbed") {
        x = (x + 3) / 4 * 4;
        if (x <= 8) x = 0;
    } else if (x == 0) {
        x = (max_x - (width + 3) / 4 * 4) / 2;
    }
    c.x0 = x;
    c.y0 = static_cast<uint32_t>(word_option(h, SANE_NAME_SCAN_TL_Y) * scale);
    c.width = width;
    c.height = static_cast<uint32_t>(quarter ? p.pixels_per_line : p.lines);
    c.angle = angle;
    return velmo::reliability::expected_grey_page(c) == page ? 1 : 0;
}

int run_batch(const Settings& s, long pages) {
    SANE_Handle h = open_device(s);
    if (h == nullptr) return 1;
    int failures = 0;
    for (long k = 0; k < pages; ++k) {
        if (s.landscape_every > 0)
            set_option(
                h, "Orientation",
                (k / 2) % s.landscape_every == s.landscape_every - 1 ? "Landscape" : "Portrait");
        SANE_Status start = sane_start(h);
        if (start == SANE_STATUS_NO_DOCS) break;
        SANE_Parameters p{};
        sane_get_parameters(h, &p);
        std::vector<uint8_t> page;
        SANE_Status end = start == SANE_STATUS_GOOD ? read_page(h, page, -1) : start;
        const long expected = long{p.bytes_per_line} * p.lines;
        int exact = -1;
        if (end == SANE_STATUS_EOF && s.chart_first >= 0)
            exact = chart_matches(h, p, page, static_cast<uint32_t>(s.chart_first + k),
                                  page_angle(h, k));
        const bool ok =
            end == SANE_STATUS_EOF && static_cast<long>(page.size()) == expected && exact != 0;
        failures += ok ? 0 : 1;
        std::printf(
            "{\"page\":%ld,\"start\":\"%s\",\"end\":\"%s\",\"bytes\":%zu,\"expected_bytes\":%ld,"
            "\"exact\":%s,\"angle\":%d,",
            k + 1, sane_strstatus(start), sane_strstatus(end), page.size(), expected,
            exact < 0 ? "null"
            : exact   ? "true"
                      : "false",
            page_angle(h, k));
        print_usage_fields();
        // Like scanimage, a batch ends at the first page that does not.
        if (end != SANE_STATUS_EOF) break;
    }
    sane_cancel(h);
    sane_close(h);
    return failures == 0 ? 0 : 1;
}

int run_cancels(const Settings& s, int count, unsigned seed, bool from_signal, unsigned max_ms) {
    SANE_Handle h = open_device(s);
    if (h == nullptr) return 1;
    g_handle = h;
    std::signal(SIGALRM, cancel_from_signal);
    std::mt19937 rng(seed);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        SANE_Status start = sane_start(h);
        SANE_Parameters p{};
        sane_get_parameters(h, &p);
        const long total = long{p.bytes_per_line} * p.lines;
        std::vector<uint8_t> page;
        SANE_Status end = start;
        long point = -1;
        if (start == SANE_STATUS_GOOD) {
            if (from_signal) {
                // A delay within the scan's time; the scanner is rate-limited
                // so that sane_read blocks most of it.
                point = static_cast<long>(rng() % max_ms);
                itimerval timer{};
                timer.it_value.tv_usec = point * 1000 + 1;
                setitimer(ITIMER_REAL, &timer, nullptr);
                end = read_page(h, page, -1);
                itimerval off{};
                setitimer(ITIMER_REAL, &off, nullptr);
            } else {
                point =
                    static_cast<long>(rng() % static_cast<unsigned long>(total > 0 ? total : 1));
                end = read_page(h, page, point);
            }
        }
        // A cancel that came after the last byte finds a finished page.
        const bool ok = start == SANE_STATUS_GOOD &&
                        (end == SANE_STATUS_CANCELLED ||
                         (end == SANE_STATUS_EOF && static_cast<long>(page.size()) == total));
        failures += ok ? 0 : 1;
        std::printf(
            "{\"scan\":%d,\"point\":%ld,\"from\":\"%s\",\"start\":\"%s\",\"end\":\"%s\","
            "\"bytes\":%zu,\"expected_bytes\":%ld,",
            i + 1, point, from_signal ? "signal" : "thread", sane_strstatus(start),
            sane_strstatus(end), page.size(), total);
        print_usage_fields();
        sane_cancel(h);
    }
    g_handle = nullptr;
    sane_close(h);
    return failures == 0 ? 0 : 1;
}

void print_cycle(const char* what, int done) {
    std::printf("{\"cycles\":\"%s\",\"done\":%d,", what, done);
    print_usage_fields();
}

int run_cycles(Settings s, int opens, int inits) {
    // The devices are found once, as a front end finds them; every open
    // after that goes by name.
    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || list[0] == nullptr) return 1;
    if (s.device.empty()) s.device = list[0]->name;
    for (int i = 0; i < opens; ++i) {
        SANE_Handle h = open_device(s);
        if (h == nullptr) return 1;
        sane_close(h);
        if (i + 1 == 10 || i + 1 == opens) print_cycle("open", i + 1);
    }
    sane_exit();
    for (int i = 0; i < inits; ++i) {
        SANE_Int version = 0;
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return 1;
        sane_exit();
        if (i + 1 == 10 || i + 1 == inits) print_cycle("init", i + 1);
    }
    sane_init(nullptr, nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) break;
        if (arg == "-d") {
            s.device = argv[++i];
        } else if (arg == "--set") {
            std::string item = argv[++i];
            auto eq = item.find('=');
            s.options.emplace_back(item.substr(0, eq),
                                   eq == std::string::npos ? "" : item.substr(eq + 1));
        } else if (arg == "--chart") {
            s.chart_first = std::atol(argv[++i]);
        } else if (arg == "--landscape-every") {
            s.landscape_every = std::atoi(argv[++i]);
        } else {
            break;
        }
    }
    std::vector<std::string> command(argv + i, argv + argc);
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return 1;
    int result = 2;
    if (command.size() == 2 && command[0] == "batch")
        result = run_batch(s, std::atol(command[1].c_str()));
    else if ((command.size() == 4 || command.size() == 5) && command[0] == "cancel")
        result = run_cancels(
            s, std::atoi(command[1].c_str()), static_cast<unsigned>(std::atol(command[2].c_str())),
            command[3] == "signal",
            command.size() == 5 ? static_cast<unsigned>(std::atol(command[4].c_str())) + 1 : 500);
    else if (command.size() == 3 && command[0] == "cycles")
        result = run_cycles(s, std::atoi(command[1].c_str()), std::atoi(command[2].c_str()));
    else
        std::fprintf(
            stderr,
            "usage: velmo-sane-client [-d DEVICE] [--set NAME=VALUE]... "
            "[--chart FIRST] [--landscape-every K] batch N | cancel N SEED thread|signal [MS] | "
            "cycles OPENS INITS\n");
    sane_exit();
    return result;
}
