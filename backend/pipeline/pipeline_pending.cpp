// Stand-ins for the image pipeline until it is built: no colour table is
// ever loaded and no pipeline thread is ever started meanwhile.
#include "backend/pipeline/color_match.h"
#include "backend/pipeline/pipeline_threads.h"

namespace velmo {

ColorMatch* gColorMatch = nullptr;

void DestroyColorMatch(ColorMatch*& match) { match = nullptr; }

void stop_pipeline_thread(SaneLayerDevice*, pthread_t& thread) {
    if (thread != 0) pthread_join(thread, nullptr);
    thread = 0;
}

}  // namespace velmo
