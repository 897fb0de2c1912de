#include "backend/pipeline/line_loop.h"

#include <chrono>

#include "backend/core/log_source.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kProcessImage;
// A front end that takes nothing for this long has given up on the page,
// or stalls it: the producer stops rather than wait for ever.
constexpr int kFullWaits = 9;
constexpr std::chrono::milliseconds kFullWait{1000};
// Finished lines are published to the other threads in batches of about
// kPublishBytes (image bytes made plus raw bytes released), and always
// before the producer waits or ends.

}  // namespace

LineLoop::LineLoop(SaneLayerDevice* handle, const LineLoopVariant& variant)
    : handle_(handle),
      page_(handle->scan.page),
      variant_(variant),
      image_lines_(page_.image_lines.load()),
      ring_lines_(page_.image_block_count.load()),
      image_end_(page_.imagedata_end.load()),
      raw_start_(page_.rawdata_start.load()) {}

LineLoop::~LineLoop() {
    flush();
}

void LineLoop::stop() {
    flush();
    page_.clear(kProducing);
}

void LineLoop::fail() {
    page_.process_error = 1;
    stop();
}

bool LineLoop::cancelled() {
    if (page_.scan_status.load() != SANE_STATUS_CANCELLED && !page_.stop_requested()) {
        return false;
    }
    DBG_INFO("Scan has been cancelled\n");
    stop();
    return true;
}

bool LineLoop::wait_for_room(int32_t last_line) {
    // The line the front end must have passed for last_line to be free.
    const int32_t freed_from = last_line - ring_lines_ + 1;
    auto has_room = [&] { return page_.imagedata_start.load() >= freed_from; };
    for (;;) {
        if (handle_->cancelled() || page_.stop_requested()) {
            DBG_INFO("Scan has been cancelled\n");
            stop();
            return false;
        }
        if (has_room()) {
            full_waits_ = 0;
            return true;
        }
        if (!variant_.ring_full_warning.empty()) DBG_WARN("%s", variant_.ring_full_warning.c_str());
        if (full_waits_ == kFullWaits) {
            if (!variant_.ring_full_error.empty()) DBG_ERR("%s", variant_.ring_full_error.c_str());
            fail();
            return false;
        }
        ++full_waits_;
        // What is made goes out first: the front end waits for it.
        flush();
        page_.room_wake.wait(
            freed_from,
            [&] { return has_room() || handle_->cancelled() || page_.stop_requested(); },
            kFullWait);
    }
}

bool LineLoop::wait_for_raw_line(int32_t j) {
    auto arrived = [&] { return page_.rawdata_end.load() >= j; };
    if (page_.reading() && !arrived()) {
        flush();
        page_.raw_wake.wait(
            j, [&] { return arrived() || !page_.reading() || page_.stop_requested(); });
        if (page_.stop_requested()) {
            stop();
            return false;
        }
        if (arrived()) return true;
        DBG_INFO("%s", variant_.raw_wait_failure.c_str());
        if (variant_.raw_wait_detail) {
            DBG_INFO("i: %d  len_end: %d\n", j, page_.rawdata_end.load());
        }
    } else if (page_.scan_status.load() == SANE_STATUS_CANCELLED) {
        DBG_INFO("Scan has been cancelled\n");
        stop();
        return false;
    } else if (arrived()) {
        return true;
    } else {
        DBG_INFO("%s", variant_.missing_line.c_str());
    }
    if (variant_.line_failure_sets_error) {
        fail();
    } else {
        stop();
    }
    return false;
}

void LineLoop::publish(uint32_t bytes, int32_t image_end, int32_t raw_start) {
    pending_bytes_ += bytes;
    pending_ +=
        bytes + uint64_t{static_cast<uint32_t>(raw_start - raw_start_)} * page_.plan.dev_line_len;
    image_end_ = image_end;
    raw_start_ = raw_start;
    // The last line of the image, or of the device, goes out at once: the
    // producer's own lines after the loop log what it published.
    if (pending_ >= kPublishBytes ||
        image_end + 1 >= static_cast<int32_t>(page_.plan.scanparams.Lines) ||
        raw_start >= static_cast<int32_t>(page_.plan.dev_params.Lines)) {
        flush();
    }
}

void LineLoop::flush() {
    if (pending_ == 0 && image_end_ == page_.imagedata_end.load() &&
        raw_start_ == page_.rawdata_start.load()) {
        return;
    }
    Page& p = page_;
    if (pending_bytes_ != 0) p.image_produce += pending_bytes_;
    p.imagedata_end = image_end_;
    p.rawdata_start = raw_start_;
    pending_ = 0;
    pending_bytes_ = 0;
    p.front_wake.wake_if([&p](int32_t wanted) {
        return p.image_produce.load() - p.image_read.load() >= static_cast<uint32_t>(wanted);
    });
    const int32_t released = raw_start_;
    p.reader_wake.wake_if([released](int32_t wake) { return released >= wake; });
}

}  // namespace velmo
