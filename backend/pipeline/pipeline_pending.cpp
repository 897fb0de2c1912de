// Stand-ins for the image pipeline until it is built: no pipeline thread is
// ever started meanwhile.
#include "backend/pipeline/pipeline_threads.h"

namespace velmo {

void stop_pipeline_thread(SaneLayerDevice*, ScanThread& thread) {
    thread.join();
}

}  // namespace velmo
