/*
 * Produces the bytes of one page on demand and applies line faults and the rate limit on the way.
 * read starts each line with begin_line and make_line, then hands out pieces of the buffer until
 * the line is used up. Time enters only through the now arguments, so nothing here sleeps: a
 * held-back stream returns 0 bytes, and blocked_until tells the caller when to try again. The
 * fault script is shared with the scanner, and a fault that fires is cleared there.
 */
#include "tools/virtual-scanner/core/page_stream.h"

#include <algorithm>
#include <cstring>

#include "tools/virtual-scanner/core/param_check.h"
#include "tools/virtual-scanner/core/test_chart.h"

namespace velmo::vscan {

namespace {
// Bytes the rate limit lets through at once, so that a limited stream still
// moves in useful pieces.
constexpr uint64_t kRateBurst = 4096;
}  // namespace

// The parameters are copied, but the script, log and images are only referred to and must outlive
// the stream.
PageStream::PageStream(uint32_t page, const ScanParams& p, FaultScript& faults, WireLog& log,
                       int64_t session, Clock::time_point now, const PageImages* images,
                       PageSide side)
    : page_(page),
      x0_(p.XPosition),
      y0_(p.YPosition),
      width_(p.WidthPixels),
      channels_(device_pixel_bytes(p)),
      lines_(p.Lines),
      line_bytes_(std::size_t{p.WidthPixels} * device_pixel_bytes(p)),
      faults_(faults),
      log_(log),
      session_(session),
      start_(now),
      images_(images),
      side_(side),
      buffer_(line_bytes_) {}

void PageStream::event(const char* name) {
    log_.write(event_entry(session_, name).number("page", page_).number("line", line_));
}

// Line faults take effect where the line begins; each fires once.
void PageStream::begin_line(Clock::time_point now) {
    // An empty optional equals no line number. A drop returns before the other checks, so a stall
    // or short line set for the same line stays in the script.
    if (faults_.drop_line == line_) {
        faults_.drop_line.reset();
        drop_ = true;
        event("drop");
        return;
    }
    if (faults_.stall_line == line_) {
        faults_.stall_line.reset();
        stall_until_ = now + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(faults_.stall_seconds));
        event("stall");
    }
    this_line_ = line_bytes_;
    if (faults_.short_line == line_) {
        faults_.short_line.reset();
        this_line_ = line_bytes_ / 2;
        event("short_line");
    }
}

uint64_t PageStream::rate_room(Clock::time_point now) const {
    if (faults_.rate == 0) return UINT64_MAX;
    double seconds = std::chrono::duration<double>(now - start_).count();
    // The allowance counts from the start of the page: at rate 1000, 2 seconds allow 2000 + 4096 =
    // 6096 bytes in total. Time spent in a stall therefore adds to what may go out afterwards.
    auto allowed = static_cast<uint64_t>(seconds * static_cast<double>(faults_.rate)) + kRateBurst;
    return allowed > sent_ ? allowed - sent_ : 0;
}

std::optional<Clock::time_point> PageStream::blocked_until(Clock::time_point now) const {
    if (stall_until_ && now < *stall_until_) return stall_until_;
    if (rate_room(now) == 0) {
        // Solves the formula of rate_room for one more byte: with 6096 sent at rate 1000, that is
        // (6097 - 4096) / 1000 = 2.001 seconds after the start. No room means that sent_ is at
        // least kRateBurst and the rate is not 0, so neither the subtraction nor the division can
        // go wrong.
        double at = static_cast<double>(sent_ + 1 - kRateBurst) / static_cast<double>(faults_.rate);
        return start_ +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
    }
    return std::nullopt;
}

// Lines are generated into line_ (copied from the previous line where the
// chart repeats, which is most lines) and copied out from there.
void PageStream::make_line() {
    if (images_ != nullptr) {
        images_->line(side_, line_, lines_, width_, channels_, buffer_.data());
        return;
    }
    const uint32_t y = y0_ + line_;
    // The first line is always generated, as the buffer holds no earlier line to repeat.
    if (!(line_ > 0 && chart_row_repeats(y)))
        chart_line(page_, x0_, y, width_, channels_, buffer_.data());
}

std::size_t PageStream::read(uint8_t* out, std::size_t max, Clock::time_point now) {
    if (complete() || drop_ || max == 0) return 0;
    if (stall_until_ && now >= *stall_until_) stall_until_.reset();
    // A line that is stalled at offset 0 comes through here again on the next call. line_ready_
    // keeps begin_line from running twice, which would set this_line_ back to full length after
    // short_line has been cleared.
    if (offset_ == 0 && !line_ready_) {
        begin_line(now);
        if (drop_) return 0;
        line_ready_ = true;
        make_line();
    }
    // Checked after begin_line, so that a stall which has just fired holds back its own line.
    if (blocked_until(now)) return 0;
    std::size_t n = std::min(max, this_line_ - offset_);
    n = static_cast<std::size_t>(std::min<uint64_t>(n, rate_room(now)));
    std::memcpy(out, buffer_.data() + offset_, n);
    offset_ += n;
    sent_ += n;
    if (offset_ == this_line_) {
        offset_ = 0;
        line_ready_ = false;
        ++line_;
        if (complete()) event("page_sent");
    }
    return n;
}

}  // namespace velmo::vscan
