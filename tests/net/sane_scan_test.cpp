// The backend's SANE entry points in this process, with the real network
// plug-in, against a virtual scanner in the network bed: the front end's
// thread, the read thread and the processing thread all run here, so the
// thread sanitizer sees every hand-over between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/core/handle.h"
#include "backend/sane/entry_points.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr SANE_Fixed mm(double value) {
    return static_cast<SANE_Fixed>(value * 65536.0);
}

// A VELMO_ROOT tree with the staged plug-ins and tables, free memory to
// spare, and the configuration.
class Tree {
  public:
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "velmo-scan-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        const fs::path stage = VELMO_STAGE_DIR;
        const fs::path plugins = root_ / fs::path(VELMO_PLUGIN_DIR).relative_path();
        const fs::path data = root_ / fs::path(VELMO_DATA_DIR).relative_path();
        fs::create_directories(plugins);
        fs::create_directories(data);
        fs::create_directories(root_ / "proc");
        fs::create_directories(root_ / "etc/sane.d");
        for (const char* name : {"libtrvusb-ulmar.so", "libtrvnet-ulmar.so"}) {
            fs::copy_file(stage / fs::path(VELMO_PLUGIN_DIR).relative_path() / name,
                          plugins / name);
        }
        for (const char* name : {"CMADFCRF-ulmar.bmp", "GAMATABLE-ulmar.txt"}) {
            fs::copy_file(stage / fs::path(VELMO_DATA_DIR).relative_path() / name, data / name);
        }
        std::ofstream(root_ / "proc/meminfo") << "MemTotal: 16000000 kB\nMemFree: 8000000 kB\n"
                                                 "SwapTotal: 0 kB\nSwapFree: 0 kB\n";
        std::ofstream(root_ / "etc/sane.d/velmo.conf") << "# test\n";
        setenv("VELMO_ROOT", root_.c_str(), 1);
        setenv("SANE_CONFIG_DIR", (root_ / "etc/sane.d").c_str(), 1);
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

  private:
    fs::path root_;
};

class SaneScan : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* scanners = std::getenv("VELMO_BED_SCANNERS");
        ASSERT_NE(scanners, nullptr) << "run inside tests/net/netbed.sh";
        ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_velmo_open(scanner_name(0).c_str(), &handle_), SANE_STATUS_GOOD);
    }
    void TearDown() override {
        if (handle_ != nullptr) sane_velmo_close(handle_);
        sane_velmo_exit();
    }

    // The device name of the bed's scanner n (in the bed's option order).
    static std::string scanner_name(std::size_t n) {
        std::istringstream addresses(std::getenv("VELMO_BED_SCANNERS"));
        std::string address;
        for (std::size_t i = 0; i <= n; ++i) addresses >> address;
        const SANE_Device** list = nullptr;
        EXPECT_EQ(sane_velmo_get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
        const std::string suffix = "-IP-" + address;
        for (; list != nullptr && *list != nullptr; ++list) {
            const std::string name = (*list)->name;
            if (name.size() > suffix.size() && name.ends_with(suffix)) return name;
        }
        ADD_FAILURE() << "no device at " << address;
        return {};
    }

    static std::string wire_log(std::size_t n) {
        std::istringstream logs(std::getenv("VELMO_BED_WIRE_LOGS"));
        std::string path;
        for (std::size_t i = 0; i <= n; ++i) logs >> path;
        return path;
    }
    // The commands scanner n received from line `from` of its wire log on.
    static std::vector<std::string> commands_since(std::size_t n, std::size_t from) {
        std::ifstream log(wire_log(n));
        std::vector<std::string> names;
        std::string line;
        const std::string key = "\"name\":\"";
        for (std::size_t at = 0; std::getline(log, line); ++at) {
            if (at < from || line.find("\"kind\":\"cmd\"") == std::string::npos) continue;
            const std::size_t begin = line.find(key);
            if (begin == std::string::npos) continue;
            const std::size_t first = begin + key.size();
            names.push_back(line.substr(first, line.find('"', first) - first));
        }
        return names;
    }
    // The number of lines in scanner n's wire log so far.
    static std::size_t wire_mark(std::size_t n) {
        std::ifstream log(wire_log(n));
        return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(log),
                                                   std::istreambuf_iterator<char>(), '\n'));
    }

    void set_page(const char* mode, SANE_Int resolution) {
        SANE_Char mode_value[32] = {};
        std::snprintf(mode_value, sizeof mode_value, "%s", mode);
        ASSERT_EQ(sane_velmo_control_option(handle_, velmo::OPT_MODE, SANE_ACTION_SET_VALUE,
                                            mode_value, nullptr),
                  SANE_STATUS_GOOD);
        set_word(velmo::OPT_RESOLUTION, resolution);
        set_word(velmo::OPT_TL_X, mm(30));
        set_word(velmo::OPT_TL_Y, mm(20));
        set_word(velmo::OPT_BR_X, mm(60));
        set_word(velmo::OPT_BR_Y, mm(50));
    }
    void set_word(int option, SANE_Word value) {
        ASSERT_EQ(
            sane_velmo_control_option(handle_, option, SANE_ACTION_SET_VALUE, &value, nullptr),
            SANE_STATUS_GOOD);
    }

    // Reads until a status other than GOOD, chunk bytes a call.
    SANE_Status read_page(SANE_Int chunk, std::size_t* bytes) {
        std::vector<SANE_Byte> buffer(static_cast<std::size_t>(chunk));
        *bytes = 0;
        read_so_far_ = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            SANE_Int got = 0;
            SANE_Status status = sane_velmo_read(handle_, buffer.data(), chunk, &got);
            *bytes += static_cast<std::size_t>(got);
            read_so_far_ = *bytes;
            if (status != SANE_STATUS_GOOD) return status;
            if (std::chrono::steady_clock::now() > deadline) return SANE_STATUS_IO_ERROR;
        }
    }

    // Grey at 300 dpi over a square of side mm from the corner of the glass.
    static void set_square(SANE_Handle handle, double side) {
        SANE_Char mode[32] = "Grayscale";
        ASSERT_EQ(sane_velmo_control_option(handle, velmo::OPT_MODE, SANE_ACTION_SET_VALUE, mode,
                                            nullptr),
                  SANE_STATUS_GOOD);
        SANE_Word values[][2] = {{velmo::OPT_RESOLUTION, 300},
                                 {velmo::OPT_TL_X, 0},
                                 {velmo::OPT_TL_Y, 0},
                                 {velmo::OPT_BR_X, mm(side)},
                                 {velmo::OPT_BR_Y, mm(side)}};
        for (auto& [option, value] : values) {
            ASSERT_EQ(
                sane_velmo_control_option(handle, option, SANE_ACTION_SET_VALUE, &value, nullptr),
                SANE_STATUS_GOOD);
        }
    }

    // The rest of a started page of any handle, 4096 bytes a call, and the
    // status that ended it.
    static SANE_Status read_rest(SANE_Handle handle, std::vector<SANE_Byte>* page) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::vector<SANE_Byte> buffer(4096);
        for (;;) {
            SANE_Int got = 0;
            SANE_Status status = sane_velmo_read(handle, buffer.data(), 4096, &got);
            page->insert(page->end(), buffer.begin(), buffer.begin() + got);
            if (status != SANE_STATUS_GOOD) return status;
            if (std::chrono::steady_clock::now() > deadline) return SANE_STATUS_IO_ERROR;
        }
    }

    // handle_ reopened on scanner first and a second handle on scanner
    // second, both set to the same 50 mm square.
    SANE_Handle open_pair(std::size_t first, std::size_t second) {
        sane_velmo_close(handle_);
        handle_ = nullptr;
        SANE_Handle other = nullptr;
        EXPECT_EQ(sane_velmo_open(scanner_name(first).c_str(), &handle_), SANE_STATUS_GOOD);
        EXPECT_EQ(sane_velmo_open(scanner_name(second).c_str(), &other), SANE_STATUS_GOOD);
        if (handle_ != nullptr) set_square(handle_, 50);
        if (other != nullptr) set_square(other, 50);
        return other;
    }

    static std::size_t page_bytes(SANE_Handle handle) {
        SANE_Parameters p{};
        EXPECT_EQ(sane_velmo_get_parameters(handle, &p), SANE_STATUS_GOOD);
        return static_cast<std::size_t>(p.bytes_per_line) * static_cast<std::size_t>(p.lines);
    }

    Tree tree_;
    SANE_Handle handle_ = nullptr;
    std::atomic<std::size_t> read_so_far_{0};
};

TEST_F(SaneScan, PagesOfEveryScaleTypeReadToTheEnd) {
    struct Case {
        const char* mode;
        SANE_Int resolution;
        SANE_Int chunk;
    } cases[] = {
        {"Grayscale", 300, 1000},
        {"Full Color", 150, 65536},
        {"Black & White", 400, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        set_page(c.mode, c.resolution);
        SANE_Parameters p{};
        ASSERT_EQ(sane_velmo_get_parameters(handle_, &p), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
        std::size_t bytes = 0;
        EXPECT_EQ(read_page(c.chunk, &bytes), SANE_STATUS_EOF);
        EXPECT_EQ(bytes, static_cast<std::size_t>(p.bytes_per_line) * p.lines);
        sane_velmo_cancel(handle_);
    }
}

// A cancel from another thread while the front end's thread waits in
// sane_read, as a signal handler or a second thread of a front end does.
TEST_F(SaneScan, CancelWhileReadWaitsEndsThePageAndTheNextOneWorks) {
    set_page("Full Color", 600);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    std::thread canceller([this] {
        while (read_so_far_.load() < 4096) std::this_thread::sleep_for(1ms);
        sane_velmo_cancel(handle_);
    });
    std::size_t bytes = 0;
    EXPECT_EQ(read_page(16, &bytes), SANE_STATUS_CANCELLED);
    canceller.join();
    sane_velmo_cancel(handle_);

    set_page("Grayscale", 300);
    SANE_Parameters p{};
    ASSERT_EQ(sane_velmo_get_parameters(handle_, &p), SANE_STATUS_GOOD);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    EXPECT_EQ(read_page(4096, &bytes), SANE_STATUS_EOF);
    EXPECT_EQ(bytes, static_cast<std::size_t>(p.bytes_per_line) * p.lines);
    sane_velmo_cancel(handle_);
}

// Closing a handle whose page nobody read to the end stops the threads.
TEST_F(SaneScan, CloseDuringAPageStopsItsThreads) {
    set_page("Full Color", 600);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> buffer(100);
    SANE_Int got = 0;
    EXPECT_EQ(sane_velmo_read(handle_, buffer.data(), 100, &got), SANE_STATUS_GOOD);
    const auto begun = std::chrono::steady_clock::now();
    sane_velmo_close(handle_);
    handle_ = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
}

// A host at a configured address answers the status request with model
// text holding terminal escapes and an address of its own choosing.
TEST(HostileModelText, ListsPrintableNamesAndDefaultsToTheDevicesAddress) {
    const char* routed = std::getenv("VELMO_BED_ROUTED");
    ASSERT_NE(routed, nullptr) << "run inside tests/net/netbed.sh";
    Tree tree;
    const fs::path conf = fs::path(std::getenv("SANE_CONFIG_DIR")) / "velmo.conf";
    std::ofstream(conf, std::ios::app) << "ipv4 " << routed << "\n";
    ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
    const SANE_Device** list = nullptr;
    ASSERT_EQ(sane_velmo_get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
    const std::string model = "X_[7m-IP-192.0.2.66_";
    const std::string name = model + "-IP-" + routed;
    const SANE_Device* found = nullptr;
    for (int i = 0; list[i] != nullptr; ++i) {
        for (const char* text : {list[i]->name, list[i]->model}) {
            for (const char* c = text; *c != '\0'; ++c) {
                EXPECT_TRUE(*c >= 0x20 && *c <= 0x7e) << "byte " << int{*c} << " in " << text;
            }
        }
        if (name == list[i]->name) found = list[i];
    }
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->model, model);

    SANE_Handle handle = nullptr;
    ASSERT_EQ(sane_velmo_open(name.c_str(), &handle), SANE_STATUS_GOOD);
    std::ifstream in(conf);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "# test\nipv4 " + std::string(routed) + "\ndefault " + routed + "\n");
    sane_velmo_close(handle);
    sane_velmo_exit();
}

// Two handles of one scanner: closing the idle one in the middle of the
// other's page leaves that page whole.
TEST_F(SaneScan, ClosingAnIdleSecondHandleLeavesTheOtherPageWhole) {
    SANE_Handle idle = nullptr;
    ASSERT_EQ(sane_velmo_open(scanner_name(0).c_str(), &idle), SANE_STATUS_GOOD);
    set_page("Full Color", 600);
    SANE_Parameters p{};
    ASSERT_EQ(sane_velmo_get_parameters(handle_, &p), SANE_STATUS_GOOD);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    std::thread closer([&] {
        while (read_so_far_.load() < 100000) std::this_thread::sleep_for(1ms);
        sane_velmo_close(idle);
    });
    std::size_t bytes = 0;
    EXPECT_EQ(read_page(4096, &bytes), SANE_STATUS_EOF);
    closer.join();
    EXPECT_EQ(bytes, static_cast<std::size_t>(p.bytes_per_line) * p.lines);
    sane_velmo_cancel(handle_);
}

// Two handles of one scanner: while the first one's page streams, the
// second one's start is refused at once and touches nothing of it; once the
// first job is closed, the second handle scans.
TEST_F(SaneScan, ASecondHandleOfAScanningScannerIsBusyUntilTheJobCloses) {
    SANE_Handle second = open_pair(3, 3);
    ASSERT_TRUE(handle_ != nullptr && second != nullptr);
    const std::size_t expected = page_bytes(handle_);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> first_page(4096);
    SANE_Int got = 0;
    ASSERT_EQ(sane_velmo_read(handle_, first_page.data(), 4096, &got), SANE_STATUS_GOOD);
    first_page.resize(static_cast<std::size_t>(got));

    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(sane_velmo_start(second), SANE_STATUS_DEVICE_BUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
    // What a front end does after a failed start, in the middle of the page.
    sane_velmo_cancel(second);

    EXPECT_EQ(read_rest(handle_, &first_page), SANE_STATUS_EOF);
    EXPECT_EQ(first_page.size(), expected);
    sane_velmo_cancel(handle_);

    ASSERT_EQ(sane_velmo_start(second), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> second_page;
    EXPECT_EQ(read_rest(second, &second_page), SANE_STATUS_EOF);
    EXPECT_EQ(second_page.size(), expected);
    sane_velmo_cancel(second);
    sane_velmo_close(second);
}

// Two scanners scan at once, each page on its own thread. The one that
// finishes first closes its job and its handle while the other one's
// scanner is about to pause for 3 s: that page keeps its own line time-out
// (5 s) and ends whole. Both scanners start from the same chart page, so
// the two pages are the same bytes.
TEST_F(SaneScan, TwoScannersAtOnceAndAClosedHandleLeavesTheOtherTimeOut) {
    SANE_Handle other = open_pair(2, 3);
    ASSERT_TRUE(handle_ != nullptr && other != nullptr);
    const std::size_t expected = page_bytes(handle_);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    ASSERT_EQ(sane_velmo_start(other), SANE_STATUS_GOOD);

    std::vector<SANE_Byte> other_page;
    SANE_Status other_status = SANE_STATUS_GOOD;
    std::thread finisher([&] {
        other_status = read_rest(other, &other_page);
        sane_velmo_cancel(other);
        sane_velmo_close(other);
    });
    std::vector<SANE_Byte> page;
    EXPECT_EQ(read_rest(handle_, &page), SANE_STATUS_EOF);
    finisher.join();
    EXPECT_EQ(other_status, SANE_STATUS_EOF);
    EXPECT_EQ(page.size(), expected);
    EXPECT_EQ(other_page.size(), expected);
    EXPECT_TRUE(page == other_page);
    sane_velmo_cancel(handle_);
}

// Pages of one held job, each started right after the last one's end of
// file: every reconnect between them (the short close of a whole page, the
// short clear after it) leaves the next page whole.
TEST_F(SaneScan, PagesOfAHeldJobEndWholeAcrossTheirReconnects) {
    set_square(handle_, 20);
    const std::size_t expected = page_bytes(handle_);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
        std::vector<SANE_Byte> bytes;
        EXPECT_EQ(read_rest(handle_, &bytes), SANE_STATUS_EOF);
        EXPECT_EQ(bytes.size(), expected);
    }
    sane_velmo_cancel(handle_);
}

// A front end reads the paper sensor on a thread of its own the whole time
// (as libksane does) while the handle scans, idles (so that the sensor's
// refresh runs between the scans) and scans again: every read answers, the
// refresh finds the feeder's sheets, and every page ends whole.
TEST_F(SaneScan, SensorReadsAndRefreshesBetweenScansLeaveThePagesWhole) {
    set_square(handle_, 20);
    const std::size_t expected = page_bytes(handle_);
    std::atomic<bool> stop{false};
    std::atomic<int> failed_reads{0};
    std::atomic<int> loaded_reads{0};
    std::thread watcher([&] {
        while (!stop.load()) {
            SANE_Word loaded = SANE_FALSE;
            if (sane_velmo_control_option(handle_, velmo::OPT_PAGE_LOADED, SANE_ACTION_GET_VALUE,
                                          &loaded, nullptr) != SANE_STATUS_GOOD) {
                failed_reads.fetch_add(1);
            } else if (loaded == SANE_TRUE) {
                loaded_reads.fetch_add(1);
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(round == 0 ? 1500ms : 5500ms);
        ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
        std::vector<SANE_Byte> page;
        EXPECT_EQ(read_rest(handle_, &page), SANE_STATUS_EOF);
        EXPECT_EQ(page.size(), expected);
        sane_velmo_cancel(handle_);
    }
    stop = true;
    watcher.join();
    EXPECT_EQ(failed_reads.load(), 0);
    EXPECT_GT(loaded_reads.load(), 0);
}

// A scanner that streams on after the cancel command: the page still ends
// and the job still closes within the drain time-out, not when the scanner
// is done sending.
TEST_F(SaneScan, AScannerThatKeepsSendingAfterTheCancelDoesNotHoldTheFrontEnd) {
    sane_velmo_close(handle_);
    ASSERT_EQ(sane_velmo_open(scanner_name(1).c_str(), &handle_), SANE_STATUS_GOOD);
    set_page("Full Color", 600);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> buffer(4096);
    SANE_Int got = 0;
    ASSERT_EQ(sane_velmo_read(handle_, buffer.data(), 4096, &got), SANE_STATUS_GOOD);
    const auto begun = std::chrono::steady_clock::now();
    sane_velmo_cancel(handle_);
    std::size_t bytes = 0;
    EXPECT_EQ(read_page(4096, &bytes), SANE_STATUS_CANCELLED);
    sane_velmo_cancel(handle_);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 20s);
}

}  // namespace

namespace {

// What went wrong with the jobs in a run of commands: a command of a job
// while none is open, a job requested while one is open, one closed twice,
// or one left open. `open` says whether a job is open before the first.
std::vector<std::string> job_faults(const std::vector<std::string>& names, bool open) {
    std::vector<std::string> faults;
    for (const std::string& name : names) {
        if (name == "Get_Scanner_Parameter") {
            if (open) faults.push_back("a job requested while one was open");
            open = true;
        } else if (name == "Set_Close_job") {
            if (!open) faults.push_back("a job closed twice");
            open = false;
        } else if (name != "Get_Scanner_Status" && !open) {
            faults.push_back(name + " outside a job");
        }
    }
    if (open) faults.push_back("a job left open");
    return faults;
}

struct CrossThreadCancel {
    const char* label;
    // The canceller goes first and the next start comes while it closes
    // the job, or the start goes first and the cancel comes while it runs.
    bool cancel_first;
};

}  // namespace

// A cancel from another thread between two feeder pages that overlaps the
// next sane_start: the start never goes on with the job the cancel closes,
// every job is closed once, and the handle scans on afterwards.
TEST_F(SaneScan, ACancelFromAnotherThreadBetweenFeederPagesNeverSharesTheJobWithTheNextStart) {
    for (const CrossThreadCancel& c : {CrossThreadCancel{"cancel, then the next start", true},
                                       CrossThreadCancel{"the next start, then a cancel", false}}) {
        SCOPED_TRACE(c.label);
        set_page("Grayscale", 100);
        SANE_Char source[] = "ADF";
        ASSERT_EQ(sane_velmo_control_option(handle_, velmo::OPT_SOURCE, SANE_ACTION_SET_VALUE,
                                            source, nullptr),
                  SANE_STATUS_GOOD);
        // A feeder page is at least 5.5 inches each way.
        set_word(velmo::OPT_TL_X, 0);
        set_word(velmo::OPT_TL_Y, 0);
        set_word(velmo::OPT_BR_X, mm(150));
        set_word(velmo::OPT_BR_Y, mm(150));
        ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
        std::size_t bytes = 0;
        ASSERT_EQ(read_page(4096, &bytes), SANE_STATUS_EOF);
        const std::size_t mark = wire_mark(0);

        std::thread canceller([this, &c] {
            if (!c.cancel_first) std::this_thread::sleep_for(100ms);
            sane_velmo_cancel(handle_);
        });
        // The cancel closes the job for two seconds; the start comes within.
        if (c.cancel_first) std::this_thread::sleep_for(300ms);
        const SANE_Status started = sane_velmo_start(handle_);
        canceller.join();
        if (started == SANE_STATUS_GOOD) {
            const SANE_Status ended = read_page(4096, &bytes);
            EXPECT_TRUE(ended == SANE_STATUS_EOF || ended == SANE_STATUS_CANCELLED) << ended;
        } else {
            EXPECT_EQ(started, SANE_STATUS_CANCELLED);
        }
        sane_velmo_cancel(handle_);
        sane_velmo_cancel(handle_);
        const std::vector<std::string> names = commands_since(0, mark);
        EXPECT_EQ(job_faults(names, true), std::vector<std::string>{})
            << ::testing::PrintToString(names);
    }

    SANE_Char flatbed[] = "Flatbed";
    ASSERT_EQ(sane_velmo_control_option(handle_, velmo::OPT_SOURCE, SANE_ACTION_SET_VALUE, flatbed,
                                        nullptr),
              SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(sane_velmo_get_parameters(handle_, &p), SANE_STATUS_GOOD);
    ASSERT_EQ(sane_velmo_start(handle_), SANE_STATUS_GOOD);
    std::size_t bytes = 0;
    EXPECT_EQ(read_page(4096, &bytes), SANE_STATUS_EOF);
    EXPECT_EQ(bytes, static_cast<std::size_t>(p.bytes_per_line) * p.lines);
    sane_velmo_cancel(handle_);
}
