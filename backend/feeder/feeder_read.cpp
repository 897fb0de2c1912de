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

// A page that could not be staged whole is lost, never delivered as if it
// were: a full disk must not pass for a white page.
SANE_Status lose_page(SaneLayerDevice* handle, const char* what) {
    PageFiles& files = handle->scan.page_files;
    DBG_ERR("the page is lost: %s\n", what);
    CloseTmpFile(files);
    files.raw.reset();
    files.rotated.reset();
    handle->scan.g_RotaEnd = kLost;
    return SANE_STATUS_IO_ERROR;
}

// The front end gets no bytes while the page is collected. The pipeline's
// bytes pass through the caller's buffer on their way to the file: nothing
// beyond the reported length of a read is the front end's.
SANE_Status collect(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                    SANE_Int* length, int angle) {
    PageFiles& files = handle->scan.page_files;
    if (GetTmpFileHandle(files) == nullptr && OpenTmpFile(files, files.raw, "wb+") == nullptr) {
        return lose_page(handle, "the raw page file cannot be created");
    }
    SANE_Status result = yvGetImage(handle, buffer, max_length, length);
    if (result != SANE_STATUS_GOOD && result != SANE_STATUS_EOF) return result;
    // Zero bytes are no failure; the layer only logs them.
    if (Write2TmpFile(files, buffer, *length) != 1 && *length > 0) {
        *length = 0;
        return lose_page(handle, "writing the raw page file failed");
    }
    *length = 0;
    if (result == SANE_STATUS_EOF) {
        if (CloseTmpFile(files) != 0 || files.write_failed) {
            return lose_page(handle, "the raw page file could not be completed");
        }
        handle->scan.g_RotaEnd =
            RotateTmpFile(files, handle->scanparams.WidthPixels, handle->scanparams.Lines,
                          handle->out_bits_per_pixel, angle);
        // The turned page is all that is served; a failed turn leaves the
        // page lost, which the next read reports.
        files.raw.reset();
        if (handle->scan.g_RotaEnd != kRotated) {
            files.rotated.reset();
        } else {
            change_phase(handle->scan, {ScanPhase::idle}, ScanPhase::staged);
        }
    }
    return SANE_STATUS_GOOD;
}

SANE_Status serve(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                  SANE_Int* length) {
    PageFiles& files = handle->scan.page_files;
    if (handle->cancelled()) {
        CloseTmpFile(files);
        files.rotated.reset();
        handle->scan.g_RotaEnd = kCollecting;
        return SANE_STATUS_CANCELLED;
    }
    if (GetTmpFileHandle(files) == nullptr && OpenTmpFile(files, files.rotated, "rb") == nullptr) {
        handle->scan.g_RotaEnd = kLost;
        return SANE_STATUS_IO_ERROR;
    }
    int got = ReadFromTmpFile(files, buffer, max_length);
    if (got < 0) {
        DBG_ERR("read data from file failed\n");
        return SANE_STATUS_IO_ERROR;
    }
    *length = got;
    if (got > 0) return SANE_STATUS_GOOD;
    CloseTmpFile(files);
    files.rotated.reset();
    handle->scan.g_RotaEnd = kCollecting;
    change_phase(handle->scan, {ScanPhase::staged}, ScanPhase::delivered);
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
    PageFileUse use(handle->scan.page_files);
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
