#include "backend/feeder/side_cleanup.h"

#include <new>
#include <utility>
#include <vector>

#include "backend/cleanup/page_cleanup.h"
#include "backend/core/log_source.h"
#include "backend/feeder/held_page.h"
#include "backend/feeder/page_files.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/options/cleanup_options.h"
#include "backend/options/option_constraints.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

bool black_white(const SaneLayerDevice* handle) {
    return handle->val[OPT_MODE].w == kModeBlackWhite;
}

// The side as the raw page file holds it (width x height pixels as
// scanned) into side.bytes, which has its size already, turned clockwise
// by angle on the way (0: as it is). Rows a turned side lacks are white.
SANE_Status read_side(const PageFile& raw, int angle, uint32_t width, uint32_t height,
                      cleanup::SideImage& side) {
    UniqueFile stream = open_page_file(raw, "rb");
    if (!stream) return SANE_STATUS_IO_ERROR;
    if (angle != 0) {
        PageImage page{nullptr, width, height, 8 * side.channels, 0};
        log_turn_start(page, angle);
        MappedBytes held;
        const bool turned = hold_raw_page(raw, stream.get(), page, held);
        if (turned) turn_page(page, angle, side.bytes.data());
        log_turn_end(turned ? 1 : -1);
        return turned ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
    }
    if (std::fread(side.bytes.data(), 1, side.bytes.size(), stream.get()) != side.bytes.size()) {
        DBG_ERR("the staged side is shorter than it was written\n");
        return SANE_STATUS_IO_ERROR;
    }
    return SANE_STATUS_GOOD;
}

// The cleaned side into the rotated page file, which serves it.
SANE_Status write_side(PageFiles& files, const std::vector<uint8_t>& bytes) {
    if (OpenTmpFile(files, files.rotated, "wb") == nullptr) return SANE_STATUS_IO_ERROR;
    SANE_Status written = bytes.empty()
                              ? SANE_STATUS_GOOD
                              : Write2TmpFile(files, bytes.data(), static_cast<int>(bytes.size()));
    SANE_Status closed = CloseTmpFile(files);
    return written != SANE_STATUS_GOOD ? written : closed;
}

// The cleaned grey side packed to one bit a pixel by the handle's threshold,
// as the pipeline packs a black/white page.
std::vector<uint8_t> pack_black_white(const cleanup::SideImage& side) {
    const uint32_t row = (side.width + 7) / 8;
    std::vector<uint8_t> packed(std::size_t{row} * side.height, 0);
    for (uint32_t y = 0; y < side.height; ++y) {
        GrayToBW(side.bytes.data() + std::size_t{y} * side.width,
                 packed.data() + std::size_t{y} * row, side.width, 0,
                 static_cast<uint8_t>(side.bw_threshold));
    }
    return packed;
}

// The side of width x height pixels as scanned, turned by angle into side
// (whose size is the turned one already), and cleaned there.
CleanedSide clean_in_memory(SaneLayerDevice* handle, int angle, uint32_t width, uint32_t height,
                            cleanup::SideImage& side) {
    PageFiles& files = handle->scan.page_files;
    side.bytes.resize(std::size_t{side.bytes_per_line()} * side.height);
    if (read_side(files.raw, angle, width, height, side) != SANE_STATUS_GOOD) {
        return CleanedSide::lost;
    }
    files.raw.reset();
    const bool from_feeder = handle->val[OPT_SOURCE].w != kFlatbedSource;
    if (cleanup::clean_side(side, cleanup_settings(handle), from_feeder) ==
        cleanup::SideVerdict::skip) {
        DBG_INFO("the side is blank: it is left out\n");
        return CleanedSide::skipped;
    }
    const bool bw = black_white(handle);
    if (write_side(files, bw ? pack_black_white(side) : side.bytes) != SANE_STATUS_GOOD)
        return CleanedSide::lost;
    files.cleaned.valid = true;
    files.cleaned.width = side.width;
    files.cleaned.lines = side.height;
    files.cleaned.bytes_per_line = bw ? (side.width + 7) / 8 : side.bytes_per_line();
    return CleanedSide::staged;
}

}  // namespace

bool side_is_cleaned(const SaneLayerDevice* handle) {
    return cleanup_settings(handle).any();
}

CleanedSide clean_collected_side(SaneLayerDevice* handle, int angle) {
    PageFiles& files = handle->scan.page_files;
    const ScanParams& params = handle->scan.page.plan.scanparams;
    cleanup::SideImage side;
    side.channels = params.DataType == kDataColour ? 3 : 1;
    side.width = params.WidthPixels;
    side.height = params.Lines;
    side.dpi = params.XResolution;
    if (black_white(handle)) side.bw_threshold = handle->scan.bw_threshold.load();
    // The side is cleaned as the front end gets it: turned in memory first.
    const uint32_t width = side.width, height = side.height;
    if (angle % 180 != 0) std::swap(side.width, side.height);
    CleanedSide outcome = CleanedSide::lost;
    try {
        outcome = clean_in_memory(handle, angle, width, height, side);
    } catch (const std::bad_alloc&) {
        DBG_ERR("no memory to hold the side for its clean-up\n");
    }
    if (outcome != CleanedSide::staged) {
        files.raw.reset();
        files.rotated.reset();
    }
    return outcome;
}

bool cleaned_side_parameters(const SaneLayerDevice* handle, SANE_Parameters* parameters) {
    const PageFiles::CleanedSide& side = handle->scan.page_files.cleaned;
    if (!side.valid) return false;
    parameters->pixels_per_line = static_cast<SANE_Int>(side.width);
    parameters->lines = static_cast<SANE_Int>(side.lines);
    parameters->bytes_per_line = static_cast<SANE_Int>(side.bytes_per_line);
    return true;
}

}  // namespace velmo
