/*
 * Lets a cancel override the outcome of a call, even a failure, by checking the handle's cancelled
 * state last; a null handle passes the status through untouched.
 */
#include "backend/sane/return_status.h"

#include <ctime>

#include "backend/core/log_source.h"
#include "log/debug_log.h"

namespace velmo {
namespace {
constexpr const char* kLogSource = log_source::kBrisa;
}

SANE_Status return_status(SaneLayerDevice* handle, SANE_Status status) {
    if (handle != nullptr && handle->cancelled()) {
        DBG_ERR("Have been cancel normally!\n");
        DBG_INFO("time now is %ld\n", static_cast<long>(std::time(nullptr)));
        handle->scan.next_cancel_closes_job = 1;
        return SANE_STATUS_CANCELLED;
    }
    return status;
}

}  // namespace velmo
