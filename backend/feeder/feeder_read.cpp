// sane_read's body: pages that need no turn go straight through to the
// image delivery; the others are collected into the raw page file and then
// served turned: grey and colour pages a strip at a time straight from the
// raw page file, black/white pages from the rotated page file they are
// turned into.
#include "backend/feeder/feeder_read.h"

#include <new>
#include <vector>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "backend/feeder/page_rotation.h"
#include "backend/feeder/side_cleanup.h"
#include "backend/feeder/strip_delivery.h"
#include "backend/pipeline/image_delivery.h"
#include "backend/protocol/job_control.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

// The bytes one collecting step takes from the pipeline while sane_start
// stages a side whole.
constexpr std::size_t kStagingChunk = 256 * 1024;

// A page that could not be staged whole is lost, never delivered as if it
// were: a full disk must not pass for a white page.
SANE_Status lose_page(SaneLayerDevice* handle, const char* what) {
    PageFiles& files = handle->scan.page_files;
    DBG_ERR("the page is lost: %s\n", what);
    CloseTmpFile(files);
    files.raw.reset();
    files.rotated.reset();
    files.strips = {};
    change_phase(handle->scan,
                 {ScanPhase::idle, ScanPhase::starting, ScanPhase::reading,
                  ScanPhase::processing_done, ScanPhase::delivered, ScanPhase::failed},
                 ScanPhase::staged_lost);
    return SANE_STATUS_IO_ERROR;
}

SANE_Status finish_cleaned(SaneLayerDevice* handle, int angle) {
    switch (clean_collected_side(handle, angle)) {
        case CleanedSide::staged:
            change_phase(handle->scan, {ScanPhase::idle}, ScanPhase::staged);
            return SANE_STATUS_GOOD;
        case CleanedSide::skipped:
            change_phase(handle->scan, {ScanPhase::idle}, ScanPhase::staged_blank);
            return SANE_STATUS_GOOD;
        case CleanedSide::lost:
            break;
    }
    return lose_page(handle, "the side could not be staged for its clean-up");
}

// The front end gets no bytes while the page is collected. The pipeline's
// bytes pass through the caller's buffer on their way to the file: nothing
// beyond the reported length of a read is the front end's.
SANE_Status collect(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                    SANE_Int* length, int angle, bool clean) {
    PageFiles& files = handle->scan.page_files;
    if (GetTmpFileHandle(files) == nullptr && OpenTmpFile(files, files.raw, "wb+") == nullptr) {
        return lose_page(handle, "the raw page file cannot be created");
    }
    SANE_Status result = yvGetImage(handle, buffer, max_length, length);
    if (result != SANE_STATUS_GOOD && result != SANE_STATUS_EOF) return result;
    // Zero bytes are no failure; the layer only logs them.
    if (Write2TmpFile(files, buffer, *length) != SANE_STATUS_GOOD && *length > 0) {
        *length = 0;
        return lose_page(handle, "writing the raw page file failed");
    }
    *length = 0;
    if (result == SANE_STATUS_EOF) {
        if (CloseTmpFile(files) != SANE_STATUS_GOOD) {
            return lose_page(handle, "the raw page file could not be completed");
        }
        if (clean) return finish_cleaned(handle, angle);
        const PagePlan& plan = handle->scan.page.plan;
        const uint32_t bits = plan.out_bits_per_pixel;
        const uint32_t width = plan.scanparams.WidthPixels, lines = plan.scanparams.Lines;
        const SANE_Status turned = turned_in_strips(bits)
                                       ? start_turned_strips(files, width, lines, bits, angle)
                                       : RotateTmpFile(files, width, lines, bits, angle);
        // The turned page is all that is served; a failed turn leaves the
        // page lost, which the next read reports.
        files.raw.reset();
        if (turned != SANE_STATUS_GOOD) {
            files.rotated.reset();
            files.strips = {};
            change_phase(handle->scan, {ScanPhase::idle}, ScanPhase::staged_lost);
        } else {
            change_phase(handle->scan, {ScanPhase::idle}, ScanPhase::staged);
        }
    }
    return SANE_STATUS_GOOD;
}

// The served page is gone: its file, or its strips.
void drop_served(PageFiles& files) {
    CloseTmpFile(files);
    files.rotated.reset();
    files.strips = {};
}

// The next bytes of the turned page as the file layer counts them, or a
// failure for a read that can take none.
Result<int> read_turned(PageFiles& files, SANE_Byte* buffer, SANE_Int max_length) {
    if (!files.strips.active()) return ReadFromTmpFile(files, buffer, max_length);
    if (max_length <= 0) {
        DBG_ERR("read buffer is null\n");
        return Failure{SANE_STATUS_INVAL};
    }
    return static_cast<int>(
        read_turned_strips(files.strips, buffer, static_cast<std::size_t>(max_length)));
}

SANE_Status serve(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                  SANE_Int* length) {
    PageFiles& files = handle->scan.page_files;
    if (handle->cancelled()) {
        drop_served(files);
        return SANE_STATUS_CANCELLED;
    }
    if (!files.strips.active() && GetTmpFileHandle(files) == nullptr &&
        OpenTmpFile(files, files.rotated, "rb") == nullptr) {
        change_phase(handle->scan, {ScanPhase::staged}, ScanPhase::staged_lost);
        return SANE_STATUS_IO_ERROR;
    }
    Result<int> got = read_turned(files, buffer, max_length);
    if (!got.ok()) {
        DBG_ERR("read data from file failed\n");
        return SANE_STATUS_IO_ERROR;
    }
    *length = got.value();
    if (got.value() > 0) return SANE_STATUS_GOOD;
    drop_served(files);
    change_phase(handle->scan, {ScanPhase::staged}, ScanPhase::delivered);
    // Once the side is delivered the parameters are the next side's
    // estimate again.
    const bool cleaned = files.cleaned.valid;
    files.cleaned = {};
    // A cleaned side that needed no turn was finished by the reader already.
    if (!cleaned || !handle->scan.page.plan.reader_finishes_page) yvScanFinish(handle);
    return SANE_STATUS_EOF;
}

}  // namespace

SANE_Status ARDF_yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                            SANE_Int* length) {
    if (handle == nullptr || buffer == nullptr || length == nullptr) {
        return SANE_STATUS_CANCELLED;
    }
    int angle = page_turn_angle(handle);
    if (angle == 0 && !handle->scan.page_files.cleaned.valid) {
        return yvGetImage(handle, buffer, max_length, length);
    }

    *length = 0;
    PageFileUse use(handle->scan.page_files);
    switch (handle->scan.page.phase()) {
        case ScanPhase::staged:
            return serve(handle, buffer, max_length, length);
        case ScanPhase::cancelled:
            // A page cancelled while it was served drops what serves it.
            if (handle->scan.page_files.strips.active() ||
                handle->scan.page_files.rotated.valid()) {
                return serve(handle, buffer, max_length, length);
            }
            return collect(handle, buffer, max_length, length, angle, false);
        case ScanPhase::staged_blank:
        case ScanPhase::staged_lost:
            DBG_ERR("read data from file failed\n");
            return SANE_STATUS_IO_ERROR;
        default:
            return collect(handle, buffer, max_length, length, angle, false);
    }
}

Result<bool> stage_cleaned_side(SaneLayerDevice* handle) {
    const int angle = page_turn_angle(handle);
    std::vector<SANE_Byte> chunk;
    try {
        chunk.resize(kStagingChunk);
    } catch (const std::bad_alloc&) {
        DBG_ERR("no memory to collect the side\n");
        return Failure{SANE_STATUS_NO_MEM};
    }
    PageFileUse use(handle->scan.page_files);
    const Page& page = handle->scan.page;
    while (!staged_phase(page.phase())) {
        SANE_Int length = 0;
        SANE_Status result = collect(handle, chunk.data(), static_cast<SANE_Int>(chunk.size()),
                                     &length, angle, true);
        if (result != SANE_STATUS_GOOD) return Failure{result};
    }
    if (change_phase(handle->scan, {ScanPhase::staged_blank}, ScanPhase::idle)) {
        // The side ends here as a delivered one would: a side the reader
        // left to the read path is finished now.
        if (handle->scan.page.plan.reader_finishes_page) return true;
        SANE_Status finished = yvScanFinish(handle);
        if (finished != SANE_STATUS_GOOD) return Failure{finished};
        return true;
    }
    if (page.phase() != ScanPhase::staged) return Failure{SANE_STATUS_IO_ERROR};
    return false;
}

}  // namespace velmo
