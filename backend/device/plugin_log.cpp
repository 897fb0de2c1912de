#include "backend/device/plugin_log.h"

#include <initializer_list>

#include "backend/core/link_layer_device.h"
#include "backend/device/transport_binding.h"

namespace velmo {
namespace {

// Whether the plug-in of a slot was handed a stream that it still holds.
bool g_holds_stream[kLinkSlots] = {};

// A stream without a file behind it that swallows everything written to it.
// It is made once and never closed: a plug-in may hold it for as long as it
// stays loaded, even beyond the backend's sane_exit.
FILE* discarding_stream() {
    static FILE* const stream = fopencookie(nullptr, "w", cookie_io_functions_t{});
    return stream;
}

}  // namespace

void share_log_stream(FILE* stream) {
    if (stream == nullptr || discarding_stream() == nullptr) return;
    for (int slot : {kLinkUsb, kLinkNet}) {
        if (DbgStartOp start = g_transport_ops[slot].Lyv_dbg_start) {
            start(stream, stream, stream);
            g_holds_stream[slot] = true;
        }
    }
}

void withdraw_log_stream(int slot) {
    if (!g_holds_stream[slot]) return;
    g_holds_stream[slot] = false;
    if (DbgStartOp start = g_transport_ops[slot].Lyv_dbg_start) {
        FILE* sink = discarding_stream();
        start(sink, sink, sink);
    }
}

void withdraw_log_stream() {
    for (int slot : {kLinkUsb, kLinkNet}) withdraw_log_stream(slot);
}

}  // namespace velmo
