// The image data of one page as the scanner sends it after the start
// command: Lines device lines of WidthPixels x bytes-per-pixel bytes from the
// test chart, generated line by line as the host reads them, with the line
// faults of the fault script (stall, drop, short line) and its rate limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/virtual-scanner/core/fault_script.h"
#include "tools/virtual-scanner/core/page_image.h"
#include "tools/virtual-scanner/core/page_side.h"
#include "tools/virtual-scanner/core/wire_log.h"
#include "wire/wire_format.h"

namespace velmo::vscan {

using Clock = std::chrono::steady_clock;

class PageStream {
  public:
    // faults is the scanner's script: a line fault that fires is cleared in it.
    // With images the lines come from the image of side instead of the chart.
    PageStream(uint32_t page, const ScanParams& params, FaultScript& faults, WireLog& log,
               int64_t session, Clock::time_point now, const PageImages* images = nullptr,
               PageSide side = {});

    // Copies at most max bytes, never past the end of the current line.
    std::size_t read(uint8_t* out, std::size_t max, Clock::time_point now);

    bool at_line_start() const { return offset_ == 0; }
    bool complete() const { return line_ >= lines_; }
    bool drop_requested() const { return drop_; }
    // When the stream is held back by a stall or the rate limit.
    std::optional<Clock::time_point> blocked_until(Clock::time_point now) const;

    uint32_t page() const { return page_; }
    uint32_t lines_sent() const { return line_; }
    uint64_t bytes_sent() const { return sent_; }

  private:
    void begin_line(Clock::time_point now);
    void make_line();
    void event(const char* name);
    uint64_t rate_room(Clock::time_point now) const;  // bytes the rate limit allows now

    const uint32_t page_;
    const uint32_t x0_, y0_, width_, channels_, lines_;
    const std::size_t line_bytes_;
    FaultScript& faults_;
    WireLog& log_;
    const int64_t session_;
    const Clock::time_point start_;
    const PageImages* const images_;
    const PageSide side_;

    uint32_t line_ = 0;          // line being sent
    std::size_t offset_ = 0;     // bytes of it already sent
    std::size_t this_line_ = 0;  // length of the current line (short when faulted)
    bool line_ready_ = false;    // buffer_ holds the current line
    bool drop_ = false;
    std::optional<Clock::time_point> stall_until_;
    uint64_t sent_ = 0;
    std::vector<uint8_t> buffer_;  // the current line
};

}  // namespace velmo::vscan
