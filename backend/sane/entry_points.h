// The backend's exported SANE entry points (SANE interface version 1).
#pragma once

#include <sane/sane.h>

#include "log/debug_log.h"

extern "C" {
VELMO_EXPORT SANE_Status sane_velmo_init(SANE_Int* version_code,
                                         SANE_Auth_Callback authorize) noexcept;
VELMO_EXPORT void sane_velmo_exit() noexcept;
VELMO_EXPORT SANE_Status sane_velmo_get_devices(const SANE_Device*** device_list,
                                                SANE_Bool local_only) noexcept;
VELMO_EXPORT SANE_Status sane_velmo_open(SANE_String_Const name, SANE_Handle* handle) noexcept;
VELMO_EXPORT void sane_velmo_close(SANE_Handle handle) noexcept;
VELMO_EXPORT const SANE_Option_Descriptor* sane_velmo_get_option_descriptor(
    SANE_Handle handle, SANE_Int option) noexcept;
VELMO_EXPORT SANE_Status sane_velmo_control_option(SANE_Handle handle, SANE_Int option,
                                                   SANE_Action action, void* value,
                                                   SANE_Int* info) noexcept;
VELMO_EXPORT SANE_Status sane_velmo_get_parameters(SANE_Handle handle,
                                                   SANE_Parameters* parameters) noexcept;
VELMO_EXPORT SANE_Status sane_velmo_start(SANE_Handle handle) noexcept;
VELMO_EXPORT SANE_Status sane_velmo_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                                         SANE_Int* length) noexcept;
VELMO_EXPORT void sane_velmo_cancel(SANE_Handle handle) noexcept;
VELMO_EXPORT SANE_Status sane_velmo_set_io_mode(SANE_Handle handle,
                                                SANE_Bool non_blocking) noexcept;
VELMO_EXPORT SANE_Status sane_velmo_get_select_fd(SANE_Handle handle, SANE_Int* fd) noexcept;
}
