// The trace file that the user creates to switch the debug log on.
#pragma once

#include <cstdio>

namespace velmo {

// The trace file, emptied, when it exists as a regular file of one link, or
// a FIFO for live tracing (opened without waiting for a reader, written
// without ever blocking), owned by the effective user; null otherwise, and
// then stderr says why once. It is never opened through a link, never
// created, and a device or directory at the path is not opened for writing.
FILE* open_trace_file();

}  // namespace velmo
