// The backend's exported SANE entry points (SANE interface version 1).
//
// The front end calls all of them on one thread; sane_cancel may also come
// from a signal handler or another thread while that thread waits inside
// sane_read. None takes a lock, throws or aborts; each reports through its
// SANE status, after the cancel rule of return_status where noted. Waits are
// bounded by the transport time-outs unless said otherwise.
#pragma once

#include <sane/sane.h>

#include "log/debug_log.h"

extern "C" {
// Opens the trace when /tmp/sane_trace is a plain file, loads and binds both
// plug-ins and reads velmo.conf: GOOD, or INVAL with the backend unusable. A
// second call without sane_exit starts the trace afresh.
VELMO_EXPORT SANE_Status sane_velmo_init(SANE_Int* version_code,
                                         SANE_Auth_Callback authorize) noexcept;
// Closes every open handle, unloads the plug-ins, frees the device list and
// closes the trace. Blocks for the handles' closes.
VELMO_EXPORT void sane_velmo_exit() noexcept;
// Enumerates USB and network scanners (up to 3 s per network interface)
// into a list the backend owns until the next call or sane_exit: GOOD.
VELMO_EXPORT SANE_Status sane_velmo_get_devices(const SANE_Device*** device_list,
                                                SANE_Bool local_only) noexcept;
// A handle for a listed name (enumerating first when the list was never
// asked for): GOOD, INVAL for an unknown name, NO_MEM.
VELMO_EXPORT SANE_Status sane_velmo_open(SANE_String_Const name, SANE_Handle* handle) noexcept;
// Stops the scan, wakes and joins its threads, closes the job and the device
// and frees the handle; the handle is invalid afterwards.
VELMO_EXPORT void sane_velmo_close(SANE_Handle handle) noexcept;
// Descriptor 0 to 13 of the shared table, valid until sane_exit; null for
// any other number. Never blocks.
VELMO_EXPORT const SANE_Option_Descriptor* sane_velmo_get_option_descriptor(
    SANE_Handle handle, SANE_Int option) noexcept;
// Gets or sets an option value (the caller's buffer of the descriptor's
// size): INVAL outside 0 to 13 (info untouched), UNSUPPORTED for automatic.
VELMO_EXPORT SANE_Status sane_velmo_control_option(SANE_Handle handle, SANE_Int option,
                                                   SANE_Action action, void* value,
                                                   SANE_Int* info) noexcept;
// The page the current options give, at any time: GOOD, or INVAL for an
// empty or inverted area (parameters untouched). Never blocks.
VELMO_EXPORT SANE_Status sane_velmo_get_parameters(SANE_Handle handle,
                                                   SANE_Parameters* parameters) noexcept;
// Opens the device, holds a job and starts the page's threads: GOOD or the
// failing step's status, CANCELLED after a cancel (return_status). May wait
// about 9 s while a network scanner reports busy.
VELMO_EXPORT SANE_Status sane_velmo_start(SANE_Handle handle) noexcept;
// Up to max_length bytes of the page into data: GOOD, EOF after the last
// byte, CANCELLED after a cancel (return_status), or the scan's failure.
// Blocks until bytes are there or the scan ends.
VELMO_EXPORT SANE_Status sane_velmo_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                                         SANE_Int* length) noexcept;
// Ends the page, or on the second call the job (the two-call cancel
// protocol); also from a signal handler or another thread during sane_read.
VELMO_EXPORT void sane_velmo_cancel(SANE_Handle handle) noexcept;
// GOOD for blocking I/O, UNSUPPORTED for non-blocking. Never blocks.
VELMO_EXPORT SANE_Status sane_velmo_set_io_mode(SANE_Handle handle,
                                                SANE_Bool non_blocking) noexcept;
// Always UNSUPPORTED; fd untouched. Never blocks.
VELMO_EXPORT SANE_Status sane_velmo_get_select_fd(SANE_Handle handle, SANE_Int* fd) noexcept;
}
