// Delivery: image bytes from the ring straight into the front end's buffer.
// Requests of a line or more get whole lines only; smaller ones walk through
// a line with the cursor offset.
#include "backend/pipeline/image_delivery.h"

#include <algorithm>
#include <cstring>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/core/scan_teardown.h"
#include "backend/device/config_file.h"
#include "backend/pipeline/pipeline_buffers.h"
#include "backend/pipeline/ring_sizes.h"
#include "backend/protocol/job_control.h"
#include "log/debug_log.h"

namespace velmo {

#ifdef VELMO_TEST_SEAMS
void (*g_delivery_seam)(SaneLayerDevice* handle) = nullptr;
#endif

namespace {

constexpr const char* kLogSource = log_source::kSanei;

class Delivery {
  public:
    Delivery(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int* length)
        : h_(handle),
          page_(handle->scan.page),
          out_(buffer),
          length_(length),
          row_(page_.plan.bytes_per_row),
          offset_(page_.line_offset) {}

    SANE_Status run(SANE_Int max_length);

  private:
    enum class Copied { all, line_open };
    Copied copy(int32_t request, bool final);
    Copied copy_lines(int32_t request, bool final);
    void release_room();
    void take(uint8_t** lines, uint32_t from, uint32_t count);
    bool wait_for(int32_t request);
    SANE_Status final_step();
    SANE_Status result_once_gone() const;
    int32_t available() const {
        return static_cast<int32_t>(page_.image_produce.load() - page_.image_read.load());
    }

    SaneLayerDevice* h_;
    Page& page_;
    SANE_Byte* out_;
    SANE_Int* length_;
    uint32_t row_;
    uint32_t& offset_;  // the page's line_offset
};

void Delivery::take(uint8_t** lines, uint32_t from, uint32_t count) {
    std::memcpy(out_ + *length_, lines[page_.imagedata_start.load()] + from, count);
    *length_ += static_cast<SANE_Int>(count);
    page_.image_read += count;
}

// Copies, then wakes a processing thread waiting for the lines the copy
// freed.
Delivery::Copied Delivery::copy(int32_t request, bool final) {
    const Copied copied = copy_lines(request, final);
    release_room();
    return copied;
}

// Wakes a processing thread waiting for room the delivered lines made. A
// long copy does so every kPublishBytes, so that the producer fills the
// ring again while the copy goes on.
void Delivery::release_room() {
    page_.room_wake.wake_if(
        [this](int32_t freed_from) { return page_.imagedata_start.load() >= freed_from; });
}

// Copies request bytes (all of what is left when final). A line the
// request ends inside is continued by the next call through the offset.
Delivery::Copied Delivery::copy_lines(int32_t request, bool final) {
    uint8_t** lines = page_.image_lines.load();
    auto left = static_cast<uint32_t>(request);
    if (offset_ != 0) {
        const uint32_t count = std::min(row_ - offset_, left);
        take(lines, offset_, count);
        offset_ += count;
        left -= count;
        if (offset_ < row_) {
            if (final) {
                DBG_WARN("Maybe error!\n");
                page_.set(kImageTaken);
            }
            return Copied::line_open;
        }
        offset_ = 0;
        ++page_.imagedata_start;
    }
    const uint32_t whole = left / row_;
    if (whole == 0 && left != 0) {
        take(lines, 0, left);
        offset_ = left;
        if (final) page_.set(kImageTaken);
        return Copied::line_open;
    }
    if (final) DBG_INFO("yvGetImage: Copy Data!\n");
    const uint32_t batch = std::max(1u, kPublishBytes / row_);
    for (uint32_t n = 0; n < whole; ++n) {
        take(lines, 0, row_);
        ++page_.imagedata_start;
        if ((n + 1) % batch == 0) release_room();
    }
    return Copied::all;
}

// Waits until request bytes are published or processing stops; false when
// the scan was cancelled meanwhile. A request larger than the ring can
// offer waits for what it can offer: waiting for more would stall the
// producer until it gave up, failing a page for the size of a buffer.
bool Delivery::wait_for(int32_t request) {
    uint32_t lines = page_.reachable_lines.load();
    // The processing thread may not have sized its ring yet.
    if (lines == 0) lines = image_reachable_lines(*h_, image_ring_lines(*h_, g_image_mem_limit));
    const uint64_t reachable = uint64_t{lines} * row_;
    if (reachable > offset_) {
        request = static_cast<int32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(request), reachable - offset_));
    }
    page_.front_wake.wait(request, [&] {
        return available() >= request || !page_.processing() || page_.process_error.load() != 0 ||
               h_->cancelled() || page_.stop_requested();
    });
    return !h_->cancelled();
}

// A processing thread that gave up (process_error) leaves the image short:
// that is a failure even when the device sent the whole page.
SANE_Status Delivery::result_once_gone() const {
    if (h_->cancelled()) return SANE_STATUS_CANCELLED;
    const auto status = static_cast<SANE_Status>(page_.scan_status.load());
    const uint64_t image_bytes = uint64_t{page_.plan.scanparams.Lines} * row_;
    if (page_.process_error.load() == 1 && page_.image_produce.load() < image_bytes &&
        (status == SANE_STATUS_GOOD || status == SANE_STATUS_EOF)) {
        DBG_ERR("Image incomplete: %u of %lu bytes produced\n", page_.image_produce.load(),
                static_cast<unsigned long>(image_bytes));
        return SANE_STATUS_NO_MEM;
    }
    return status;
}

// The image is taken: the processing thread may end it, and the page ends.
// Once the image is gone every call answers the page's result -- but a
// cancelled page is ended here first, whoever let its image go: the reader
// drains what the device still sends before the front end goes on (to the
// job's close, or a close that would cut the drain short).
SANE_Status Delivery::final_step() {
    const bool threads = page_.read_thread.running() || page_.process_thread.running();
    if (image_gone(h_) && !(h_->cancelled() && threads)) {
        return result_once_gone();
    }
    DBG_INFO("This \n");
    DBG_INFO("image data(produce): %d\n", page_.image_produce.load());
    DBG_INFO("image data(read): %d\n", page_.image_read.load());
    DBG_INFO("image end: %d\n", page_.imagedata_end.load());
    DBG_INFO("image start: %d\n", page_.imagedata_start.load());
    DBG_INFO("image width: %d\n", page_.plan.scanparams.WidthPixels);
    change_phase(h_->scan, {ScanPhase::processing_done}, ScanPhase::delivered);
    page_.set(kImageTaken);
    // A cancel on the signal path left its command to this thread: it goes
    // out before the join, so that the reader's drain ends with the page.
    // The reader may have stopped at the cancel flag already; the scanner
    // still has to hear it (unless the page was finished: then nothing is
    // sent).
    const int32_t deferred = h_->scan.cancel_deferred.fetch_and(~kDeferredCancelCommand);
    if ((deferred & kDeferredCancelCommand) != 0) yvCancelScan(h_);
    static constexpr JoinLog kLastRead{"Wait for read thread be ended #2!!\n", "",
                                       "Wait for process thread be ended #2!!\n", ""};
    end_page(h_, PageEnd::finish, &kLastRead);
    DBG_INFO("This end... status: %d\n", page_.scan_status.load());
    return SANE_STATUS_GOOD;
}

// Every copy is bounded by the request by construction: whether the
// processing thread still produces is looked at first, the published count
// after it, once; whatever that count holds beyond the request goes out
// with the next call. Only a call that found production over and took all
// it found takes the final step.
SANE_Status Delivery::run(SANE_Int max_length) {
    if (h_->cancelled() || image_gone(h_)) return final_step();
    if (page_.image_read.load() == 0) offset_ = 0;
    const int32_t request = std::max<SANE_Int>(max_length, 0);
    const bool producing = page_.processing() && page_.process_error.load() == 0;
#ifdef VELMO_TEST_SEAMS
    if (g_delivery_seam != nullptr) g_delivery_seam(h_);
#endif
    int32_t avail = available();
    if (request <= avail) {
        copy(request, false);
        return SANE_STATUS_GOOD;
    }
    if (producing) {
        if (!wait_for(request)) return final_step();
        if (page_.image_read.load() > page_.image_produce.load()) {
            DBG_ERR("Error happen\n");
            return SANE_STATUS_GOOD;
        }
        avail = std::min(available(), request);
        if (avail > 0) copy(avail, false);
        return SANE_STATUS_GOOD;
    }
    if (avail > 0 && copy(avail, true) == Copied::line_open) return SANE_STATUS_GOOD;
    return final_step();
}

}  // namespace

SANE_Status yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                       SANE_Int* length) {
    SANE_Int ignored = 0;
    if (length == nullptr) length = &ignored;
    *length = 0;
    return Delivery(handle, buffer, length).run(max_length);
}

}  // namespace velmo
