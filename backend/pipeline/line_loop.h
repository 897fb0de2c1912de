// The hand-over every producer of the processing thread goes through for
// each source line: room in the image ring, the raw line from the read
// thread, publishing the finished lines and waking who waits for them.
// Any step that answers false has already signalled the stop (kProducing
// cleared, which wakes the waiting threads); the producer then leaves its
// loop. Finished lines are published in batches, and always before the
// producer waits or ends.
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
    ~LineLoop();
    LineLoop(const LineLoop&) = delete;
    LineLoop& operator=(const LineLoop&) = delete;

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
    // line and the first raw line still needed. Kept until a batch is
    // full (flush).
    void publish(uint32_t bytes, int32_t image_end, int32_t raw_start);
    // Ends production: what is made is published, and kProducing cleared.
    void stop();
    // Ends production as a failure of the processing.
    void fail();

    uint8_t* raw_line(int32_t j) const { return page_.rawdata_lines[j]; }
    uint8_t* image_line(int32_t i) const { return image_lines_[i]; }

  private:
    // Publishes what publish() kept, and wakes a thread waiting for it.
    void flush();

    SaneLayerDevice* handle_;
    Page& page_;
    const LineLoopVariant& variant_;
    uint8_t** image_lines_;
    int32_t ring_lines_;
    int full_waits_ = 0;
    // Made but not yet published: image bytes, and those plus the raw
    // bytes released (the batch's measure); the cursors to publish.
    uint32_t pending_bytes_ = 0;
    uint64_t pending_ = 0;
    int32_t image_end_;
    int32_t raw_start_;
};

}  // namespace velmo
