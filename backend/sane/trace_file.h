// The trace file that the user creates to switch the debug log on.
#pragma once

#include <cstdio>

namespace velmo {

// The trace file, emptied, when it exists as a regular file and is not a
// symbolic link; null otherwise. It is never opened through a link, never
// created, and a FIFO or device at the path is not opened for writing.
FILE* open_trace_file();

}  // namespace velmo
