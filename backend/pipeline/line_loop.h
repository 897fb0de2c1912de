// The hand-over every producer of the processing thread goes through for
// each source line: room in the image ring, the raw line from the read
// thread, publishing the finished lines and waking who waits for them.
// Any step that answers false has already signalled the stop (processing 0,
// image_sem posted); the producer then leaves its loop.
#pragma once

#include <cstdint>

#include "backend/core/handle.h"
#include "backend/core/log_line.h"

namespace velmo {

// What differs between the producers: their log lines, and whether a raw
// line that does not come also marks the processing as failed.
struct LineLoopVariant {
    LogLine ring_full_error;    // when the ring stayed full (or empty)
    LogLine ring_full_warning;  // at every full check (or empty)
    LogLine raw_wait_failure;   // the awaited raw line did not come
    bool raw_wait_detail;       // followed by "i: %d  len_end: %d\n"
    LogLine missing_line;       // the reader stopped before the line
    bool line_failure_sets_error;
};

class LineLoop {
  public:
    LineLoop(SaneLayerDevice* handle, const LineLoopVariant& variant);

    // Waits until image lines up to last_line can be written without
    // touching a line the delivery side has not taken yet. A ring that
    // stays full through nine one-second waits fails the processing
    // (process_error). A cancel ends the wait at once.
    bool wait_for_room(int32_t last_line);
    // Waits until raw line j is read.
    bool wait_for_raw_line(int32_t j);
    // The stop of a cancelled scan, looked at before anything else.
    bool cancelled();

    // The bytes of newly completed image lines, the last completed image
    // line and the first raw line still needed; then the wake checks.
    void publish(uint32_t bytes, int32_t image_end, int32_t raw_start);
    // Ends production: processing 0 and image_sem posted.
    void stop();
    // Ends production as a failure of the processing.
    void fail();

    uint8_t* raw_line(int32_t j) const { return handle_->rawdata_lines[j]; }
    uint8_t* image_line(int32_t i) const { return image_lines_[i]; }

  private:
    SaneLayerDevice* handle_;
    const LineLoopVariant& variant_;
    uint8_t** image_lines_;
    int32_t ring_lines_;
    int full_waits_ = 0;
};

}  // namespace velmo
