// The debug log stream the bound plug-ins write into.
//
// A plug-in's yv_dbg_start cannot clear a stream (a null argument leaves its
// level as it is), so a stream once handed over is only ever replaced: by
// the next trace, or by a stream that discards everything and is never
// closed. The backend may close its trace only after it took the trace back
// from every plug-in that holds it; then no plug-in ever writes to a stream
// that was closed under it.
#pragma once

#include <cstdio>

namespace velmo {

// Hands stream to every bound plug-in, USB first, for all three levels.
// When no discarding stream could be made, the plug-ins get nothing (they
// stay silent): they could not be made to give the stream back.
void share_log_stream(FILE* stream);

// The plug-in of slot (or of both slots) gets the discarding stream in place
// of the stream it was handed; once this returns it no longer writes to it.
void withdraw_log_stream(int slot);
void withdraw_log_stream();

}  // namespace velmo
