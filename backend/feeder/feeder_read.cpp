// sane_read's body: pages that need no turn go straight through to the
// image delivery; the others are collected into the raw page file, turned
// into the rotated page file, and served from there.
#include "backend/feeder/feeder_read.h"

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "backend/feeder/page_rotation.h"
#include "backend/pipeline/image_delivery.h"
#include "backend/protocol/job_control.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

// Phases of a staged page in the scan's g_RotaEnd; any other value: the page is lost.
constexpr int32_t kCollecting = 0;
constexpr int32_t kRotated = 1;
constexpr int32_t kLost = -1;

// The front end gets no bytes while the page is collected. The pipeline's
// bytes pass through the caller's buffer on their way to the file: nothing
// beyond the reported length of a read is the front end's.
SANE_Status collect(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                    SANE_Int* length, int angle) {
    if (GetTmpFileHandle() == nullptr) OpenTmpFile(g_file_raw_temp, "wb+");
    SANE_Status result = yvGetImage(handle, buffer, max_length, length);
    if (result != SANE_STATUS_GOOD && result != SANE_STATUS_EOF) return result;
    Write2TmpFile(buffer, *length);
    *length = 0;
    if (result == SANE_STATUS_EOF) {
        CloseTmpFile();
        handle->scan.g_RotaEnd =
            RotateTmpFile(handle->scanparams.WidthPixels, handle->scanparams.Lines,
                          handle->out_bits_per_pixel, angle);
    }
    return SANE_STATUS_GOOD;
}

SANE_Status serve(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                  SANE_Int* length) {
    if (handle->cancelled == 1) {
        CloseTmpFile();
        handle->scan.g_RotaEnd = kCollecting;
        return SANE_STATUS_CANCELLED;
    }
    if (GetTmpFileHandle() == nullptr && OpenTmpFile(g_file_rotate_temp, "rb") == nullptr) {
        handle->scan.g_RotaEnd = kLost;
        return SANE_STATUS_IO_ERROR;
    }
    int got = ReadFromTmpFile(buffer, max_length);
    if (got < 0) {
        DBG_ERR("read data from file failed\n");
        return SANE_STATUS_IO_ERROR;
    }
    *length = got;
    if (got > 0) return SANE_STATUS_GOOD;
    CloseTmpFile();
    handle->scan.g_RotaEnd = kCollecting;
    yvScanFinish(handle);
    return SANE_STATUS_EOF;
}

}  // namespace

SANE_Status ARDF_yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                            SANE_Int* length) {
    if (handle == nullptr || buffer == nullptr || length == nullptr) {
        return SANE_STATUS_CANCELLED;
    }
    int angle = page_turn_angle(handle);
    if (angle == 0) return yvGetImage(handle, buffer, max_length, length);

    *length = 0;
    PageFileUse use;
    switch (handle->scan.g_RotaEnd.load()) {
        case kCollecting:
            return collect(handle, buffer, max_length, length, angle);
        case kRotated:
            return serve(handle, buffer, max_length, length);
        default:
            DBG_ERR("read data from file failed\n");
            return SANE_STATUS_IO_ERROR;
    }
}

}  // namespace velmo
