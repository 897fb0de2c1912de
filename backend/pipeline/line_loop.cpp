#include "backend/pipeline/line_loop.h"

#include <chrono>

#include "backend/core/log_source.h"
#include "backend/pipeline/pipeline_wait.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kProcessImage;
// A front end that takes nothing for this long has given up on the page,
// or stalls it: the producer stops rather than wait for ever.
constexpr int kFullWaits = 9;
constexpr std::chrono::milliseconds kFullWait{1000};
constexpr std::chrono::microseconds kRoomPoll{500};

}  // namespace

LineLoop::LineLoop(SaneLayerDevice* handle, const LineLoopVariant& variant)
    : handle_(handle),
      variant_(variant),
      image_lines_(handle->image_lines.load()),
      ring_lines_(handle->image_block_count.load()) {}

void LineLoop::stop() {
    handle_->processing = 0;
    handle_->image_sem.post();
}

void LineLoop::fail() {
    handle_->process_error = 1;
    stop();
}

bool LineLoop::cancelled() {
    if (handle_->scan_status.load() != SANE_STATUS_CANCELLED && !stop_requested(handle_)) {
        return false;
    }
    DBG_INFO("Scan has been cancelled\n");
    stop();
    return true;
}

bool LineLoop::wait_for_room(int32_t last_line) {
    auto has_room = [&] { return last_line - handle_->imagedata_start.load() < ring_lines_; };
    for (;;) {
        if (handle_->cancelled() || stop_requested(handle_)) {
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
        // Nothing posts when the front end frees a line: looked for often,
        // so that a front end reading slowly is not slowed down further.
        pause_unless(
            handle_, kFullWait, [&] { return has_room() || handle_->cancelled(); }, kRoomPoll);
    }
}

bool LineLoop::wait_for_raw_line(int32_t j) {
    auto arrived = [&] { return handle_->rawdata_end.load() >= j; };
    if (handle_->reading.load() == 1 && !arrived()) {
        wait_with_mark(handle_, handle_->rawdata_wait, j, handle_->rawdata_sem, arrived);
        if (stop_requested(handle_)) {
            stop();
            return false;
        }
        if (arrived()) return true;
        DBG_INFO("%s", variant_.raw_wait_failure.c_str());
        if (variant_.raw_wait_detail) {
            DBG_INFO("i: %d  len_end: %d\n", j, handle_->rawdata_end.load());
        }
    } else if (handle_->scan_status.load() == SANE_STATUS_CANCELLED) {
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
    SaneLayerDevice* h = handle_;
    if (bytes != 0) h->image_produce += bytes;
    h->imagedata_end = image_end;
    h->rawdata_start = raw_start;
    post_if_reached(h->image_wake, h->image_sem, [h](int32_t wanted) {
        return h->image_produce.load() - h->image_read.load() >= static_cast<uint32_t>(wanted);
    });
    post_if_reached(h->rawdata_wake, h->re_rawdata_sem,
                    [raw_start](int32_t wake) { return raw_start >= wake; });
}

}  // namespace velmo
