// The connection between two pages of a held job: each page has a
// connection of its own, and the close of one and the open of the next
// wait for stale input.
#pragma once

#include <cstdint>

#include "backend/core/handle.h"

namespace velmo {

// Closes the handle's open connection before its next page. On the network,
// with the job held, after a page that came whole (every line, then the finish, nothing
// since), the close's drain ends after g_drain_silence_ms of silence; the
// result is then the silence window for the next open's clear
// (g_clear_silence_ms). 0 means the next clear waits in full: USB, a
// page that ended any other way, a byte within the silence, a plug-in
// without the short close, or windows set to the whole waits.
// Front end's thread, in sane_start, with no thread of the page left.
uint64_t close_before_next_page(SaneLayerDevice* handle);

}  // namespace velmo
