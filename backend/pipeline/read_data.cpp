// The read thread: one transport read per device line, straight into the
// line's slot of the raw ring, until the page is in or the scan ends.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/pipeline/pipeline_buffers.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/pipeline/ring_sizes.h"
#include "backend/protocol/device_io.h"
#include "backend/protocol/device_status.h"
#include "backend/protocol/job_control.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

constexpr uint64_t kLineTimeoutMs = 5000;
constexpr uint64_t kDrainTimeoutMs = 1000;
// The first line may take long: the lamp of a scanner may still be warming.
constexpr int kFirstLineAttemptMs = 5000;
constexpr int kFirstLineBudgetNetMs = 35000;
constexpr int kFirstLineBudgetWarmingMs = 45000;
constexpr int kFirstLineBudgetMs = 15000;
constexpr std::chrono::milliseconds kStatusSettle{1000};

int first_line_budget(const SaneLayerDevice* handle) {
    if (handle->link_layer_dev->link_type != kLinkUsb) return kFirstLineBudgetNetMs;
    return handle->warming_up.load() == 1 ? kFirstLineBudgetWarmingMs : kFirstLineBudgetMs;
}

class Reader {
  public:
    explicit Reader(SaneLayerDevice* handle) : h_(handle), page_(handle->scan.page) {}

    void run();

  private:
    bool wait_for_free_slot(int32_t line);
    bool stopped_before_line();
    Result<int> read_line(int32_t line);
    void read_all_lines();
    void finish_page();
    void settle_status();
    void drain_device();

    SaneLayerDevice* h_;
    Page& page_;
    uint32_t ring_lines_ = 0;
    uint64_t bytes_read_ = 0;
    // What the side channel reported while line 0 did not come; GOOD when
    // it reported nothing that ends the wait.
    SANE_Status feeder_fault_ = SANE_STATUS_GOOD;
};

// Ring check of one line: the slot of `line` must not still hold a line the
// processing thread has not released. A full ring waits until wake_line
// lines are released, or fails when nobody is left to release them.
bool Reader::wait_for_free_slot(int32_t line) {
    const int32_t start = page_.rawdata_start.load();
    if (line - start < static_cast<int32_t>(ring_lines_)) return true;
    DBG_INFO("Exceed the limitation of memory.\n");
    const auto wake = static_cast<int32_t>(static_cast<uint32_t>(start) + page_.wake_line);
    if (!page_.processing()) {
        page_.scan_status = SANE_STATUS_NO_MEM;
        return false;
    }
    // A processor that ends releases every line it will ever release; a
    // stop ends the wait too, and the check after it sees the stop.
    page_.reader_wake.wait(wake, [&] {
        return page_.rawdata_start.load() >= wake || !page_.processing() || page_.stop_requested();
    });
    return true;
}

bool Reader::stopped_before_line() {
    if (page_.stop_requested() || h_->cancelled()) {
        DBG_INFO("Cancelled the scanning.\n");
        page_.scan_status = SANE_STATUS_CANCELLED;
        page_.clear(kReaderFetching);
        return true;
    }
    if (page_.process_error.load() == 1) {
        DBG_INFO("Processing Error!.\n");
        page_.scan_status = SANE_STATUS_NO_MEM;
        return true;
    }
    return false;
}

// Line 0 is tried again within the first-line budget, each try bounded by
// the read time-out; later lines get one try. The long budget is for a
// scanner that is still warming up; one whose feeder jammed or whose cover
// opened between sheets sends nothing at all, so after each failed try the
// side channel is asked once, and a jam or an open cover ends the wait
// (feeder_fault_). Busy, ready or no answer keep the whole budget.
Result<int> Reader::read_line(int32_t line) {
    uint8_t* slot = page_.rawdata_lines[line];
    Result<int> got = device_io::read(h_, slot, page_.plan.dev_line_len);
    if (line != 0) return got;
    const int budget = first_line_budget(h_);
    for (int elapsed = kFirstLineAttemptMs; !got.ok(); elapsed += kFirstLineAttemptMs) {
        if (elapsed >= budget || h_->cancelled() || page_.stop_requested()) break;
        feeder_fault_ = side_channel_feeder_fault(h_);
        if (feeder_fault_ != SANE_STATUS_GOOD) break;
        got = device_io::read(h_, slot, page_.plan.dev_line_len);
    }
    return got;
}

void Reader::read_all_lines() {
    DBG_INFO("Wait... Device is initializing\n");
    device_io::set_timeout(h_, device_io::kReadTimeout, kLineTimeoutMs);
    DBG_INFO("Begin to read data from FW.\n");
    const int32_t lines = static_cast<int32_t>(page_.plan.dev_params.Lines);
    for (int32_t line = 0; line < lines; ++line) {
        if (!wait_for_free_slot(line)) return;
        if (stopped_before_line()) return;
        const Result<int> read = read_line(line);
        if (!read.ok()) {
            DBG_ERR("ReadData: read error--- return %d\n", read.value());
            if (h_->cancelled()) {
                page_.scan_status = SANE_STATUS_CANCELLED;
            } else {
                page_.scan_status =
                    feeder_fault_ != SANE_STATUS_GOOD ? feeder_fault_ : SANE_STATUS_IO_ERROR;
            }
            return;
        }
        const int got = read.value();
        if (static_cast<uint32_t>(got) != page_.plan.dev_line_len) {
            DBG_WARN("Maybe error happen while reading a line\n");
            DBG_WARN("readlen: %d\n", got);
        }
        bytes_read_ += static_cast<uint64_t>(got);
        page_.rawdata_end = line;
        page_.raw_wake.wake_if([line](int32_t wanted) { return line >= wanted; });
    }
    finish_page();
}

void Reader::finish_page() {
    DBG_INFO("Send finish scan CMD\n");
    // A turned page is finished by the feeder read path once it is rotated.
    if (page_.plan.reader_finishes_page) yvScanFinish(h_);
    page_.scan_status = SANE_STATUS_EOF;
    page_.clear(kReaderFetching);
    DBG_INFO("Scan finished\n");
    DBG_INFO("Try to clear unread data\n");
}

// A failed read may be the device's doing: a jam, an open cover or missing
// paper is a better answer for the user than an I/O error.
void Reader::settle_status() {
    if (page_.scan_status.load() != SANE_STATUS_IO_ERROR) return;
    SANE_Status status = yvCheckDeviceStatus(h_);
    if (status == SANE_STATUS_GOOD &&
        !page_.reader_wake.wait(
            0, [&] { return page_.stop_requested(); }, kStatusSettle)) {
        status = yvCheckDeviceStatus(h_);
    }
    page_.scan_status = status == SANE_STATUS_GOOD ? SANE_STATUS_IO_ERROR : status;
}

// What the device still sends after a cancel is read and dropped, so the
// next job starts clean. Into a scratch buffer: the processing thread may
// still be reading the ring. A device that keeps sending must not hold the
// page's end (and the front end joining it) for ever: the drain as a whole
// gets one drain time-out, each read the shorter read time-out.
void Reader::drain_device() {
    if (page_.scan_status.load() == SANE_STATUS_NO_MEM) yvCancelScan(h_);
    device_io::set_timeout(h_, device_io::kReadTimeout, kDrainTimeoutMs);
    if (page_.rawdata_lines == nullptr) {
        DBG_ERR("ReadData: Allocate memory failed\n");
        return;
    }
    uint64_t budget_ms = device_io::get_timeout(h_, device_io::kDrainTimeout);
    if (budget_ms == 0) budget_ms = kDrainTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
    std::array<uint8_t, 16384> scratch;
    const uint32_t length = std::min<uint32_t>(page_.plan.dev_line_len, scratch.size());
    while (!page_.stop_requested()) {
        int got = device_io::read(h_, scratch.data(), length).value();
        if (got <= 0) break;
        DBG_WARN("%d data wasn't read\n", got);
        if (std::chrono::steady_clock::now() >= deadline) {
            DBG_WARN("Drain stopped after %llu ms, the device keeps sending\n",
                     static_cast<unsigned long long>(budget_ms));
            break;
        }
    }
}

void Reader::run() {
    DBG_INFO("Run into ReadData\n");
    ring_lines_ = raw_ring_lines(g_rawdata_mem_limit, page_.plan.dev_line_len);
    page_.wake_line = raw_wake_line(*h_, ring_lines_);
    DBG_INFO("bytes per row: %d, wake line: %d\n", page_.plan.bytes_per_row, page_.wake_line);
    DBG_INFO("-----------Device parameters------------------\n");
    DBG_INFO("dev_line_len(Width): %d\n", page_.plan.dev_line_len);
    DBG_INFO("Height: %d\n", page_.plan.dev_params.Lines);

    if (allocate_raw_ring(h_, ring_lines_) == SANE_STATUS_GOOD) {
        read_all_lines();
    } else {
        DBG_ERR("Allocate memory failed before reading data\n");
        free_raw_ring(h_);
        page_.scan_status = SANE_STATUS_NO_MEM;
    }

    const float planned = static_cast<float>(page_.plan.dev_params.Lines) *
                          static_cast<float>(page_.plan.dev_line_len) / 1024.0f / 1024.0f;
    DBG_INFO("Raw data read size(in plan): %f M\n", static_cast<double>(planned));
    DBG_INFO("Raw data read size(actually): %f M\n",
             static_cast<double>(static_cast<float>(bytes_read_) / 1024.0f / 1024.0f));
    // A processing thread waiting for a line that will not come wakes.
    page_.clear(kReaderFetching);
    if (!page_.stop_requested()) settle_status();
    const int32_t status = page_.scan_status.load();
    if ((status == SANE_STATUS_CANCELLED || status == SANE_STATUS_NO_MEM) &&
        !page_.stop_requested()) {
        drain_device();
    }
    // The processing thread is joined by the front end's thread only (in
    // end_page); here it is enough to know it no longer reads the ring.
    DBG_INFO("Waiting for process thread exit and then free buffers!\n");
    // A stopped reader leaves the ring's view to end_page: the processing
    // thread may not have left it yet.
    page_.reader_wake.wait(0, [&] { return !page_.processing() || page_.stop_requested(); });
    if (!page_.stop_requested()) free_raw_ring(h_);
    DBG_INFO("Exit read data\n");
}

}  // namespace

void* ReadData(void* handle) {
    Reader(static_cast<SaneLayerDevice*>(handle)).run();
    return nullptr;
}

}  // namespace velmo
