// The requested image, the device scan at a native resolution, and the check
// that the scanner can do it.
#include "backend/protocol/scan_geometry.h"

#include <cmath>
#include <cstdlib>

#include "backend/core/log_source.h"
#include "backend/core/units.h"
#include "backend/options/cleanup_options.h"
#include "backend/options/option_constraints.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

// data_types is a mask that chooseDPI tests against the requested type, so 3 means the entry
// serves both grey and colour.
struct NativeResolution {
    uint32_t dpi;
    uint32_t data_types;  // bit 1 grey, bit 2 colour
};
// Keep the entries in ascending dpi order: chooseDPI stops at the first entry that is farther away
// than the one before it.
constexpr NativeResolution device_dpi_table[] = {{300, 3}, {600, 3}};

struct AreaLimits {
    SANE_Fixed wMinW, wMinH, wMaxW, wMaxH;
};
// Raw SANE fixed-point millimetres, 65536 to the millimetre: 499384 is 7.62 mm (0.3 inch) and
// 14149222 is 215.9 mm.
constexpr AreaLimits kFlatbedLimits = {499384, 499384, 14149222, 19464336};
constexpr AreaLimits kFeederLimits = {9155379, 9155379, 14149222, 23304601};
constexpr int64_t kSlack = 2;               // raw fixed-point units allowed past a limit
constexpr float kMaxImageKib = 2097152.0f;  // 2 GiB
constexpr float kFeederMinInches = 5.5f;
constexpr float kFlatbedMinInches = 0.3f;

// A pixel count as the record stores it: the truncated value, wrapped into
// 32 bits; a length too large for that becomes 0, which the judgement refuses.
uint32_t pixels(int64_t length, uint32_t resolution) {
    return static_cast<uint32_t>(fixed_to_pixels(length, resolution).value_or(0));
}

void log_scan_params(const ScanParams& p) {
    DBG_INFO("-------------- Scan Parameters ------------------------\n");
    DBG_INFO("PaperSource: %d\n", p.PaperSource);
    DBG_INFO("ScanMode: %d\n", p.ScanMode);
    DBG_INFO("DataType: %d\n", p.DataType);
    DBG_INFO("XResolution: %d\n", p.XResolution);
    DBG_INFO("YResolution: %d\n", p.YResolution);
    DBG_INFO("WidthPixels: %d\n", p.WidthPixels);
    DBG_INFO("Lines: %d\n", p.Lines);
    DBG_INFO("XPosition: %d\n", p.XPosition);
    DBG_INFO("YPosition: %d\n", p.YPosition);
    DBG_INFO("BitsPerPixel: %d\n", p.BitsPerPixel);
    DBG_INFO("RGBSequence: %d\n", p.RGBSequence);
    DBG_INFO("-------------- Scan Parameters  end ---------------------\n");
}

// Sets the device data format and the output format of the pipeline.
void set_pixel_formats(SaneLayerDevice* handle) {
    // dev still holds the requested data type here, so this must run after dev_params is copied
    // from scanparams and before anything else changes DataType.
    ScanParams& dev = handle->scan.page.plan.dev_params;
    if (dev.DataType == kDataColour) {
        handle->scan.page.plan.bw_kept_grey = false;
        handle->scan.page.plan.dev_pixel_bytes = 3;
        handle->scan.page.plan.to_bw = 0;
        handle->scan.page.plan.out_pixel_bytes = 3.0f;
        handle->scan.page.plan.out_bits_per_pixel = 24;
        dev.BitsPerPixel = 24;
        return;
    }
    // Black and white is scanned as grey and thresholded by the pipeline;
    // a side that is cleaned stays grey until the clean-up packs it.
    handle->scan.page.plan.bw_kept_grey =
        dev.DataType != kDataGrey && cleanup_settings(handle).any();
    // Thresholding is on only for a black and white request that no clean-up keeps grey; the
    // output is then 1 bit, or 0.125 byte, per pixel.
    handle->scan.page.plan.to_bw =
        dev.DataType == kDataGrey || handle->scan.page.plan.bw_kept_grey ? 0 : 1;
    handle->scan.page.plan.out_pixel_bytes = handle->scan.page.plan.to_bw != 0 ? 0.125f : 1.0f;
    handle->scan.page.plan.out_bits_per_pixel = handle->scan.page.plan.to_bw != 0 ? 1 : 8;
    // Overwritten only after the lines above have read the requested type; set earlier, black and
    // white could no longer be told from grey.
    dev.DataType = kDataGrey;
    handle->scan.page.plan.dev_pixel_bytes = 1;
    dev.BitsPerPixel = 8;
}

// A device count or position in 32 bits. The resolution option is stored
// as the front end gives it and judged only afterwards, so a zoom of 0 or a
// huge one can reach here: a value that does not fit becomes 0, which the
// judgement refuses, instead of an undefined conversion.
uint32_t device_units(double value) {
    // Dividing by a zoom of 0 gives infinity, or NaN for 0 / 0, and both fail isfinite. The upper
    // bound is 2^32, the first value the cast could not hold.
    return std::isfinite(value) && value >= 0.0 && value < 4294967296.0
               ? static_cast<uint32_t>(value)
               : 0;
}

// count / zoom in single precision, widened, plus 0.9, truncated.
uint32_t device_count(uint32_t count, float zoom) {
    // The 0.9 rounds up unless the fraction is below about 0.1: 1000 pixels at zoom 0.75 give
    // 1333.33 + 0.9, so 1334, while a whole 2550 stays 2550.
    return device_units(static_cast<double>(static_cast<float>(count) / zoom) + 0.9);
}

uint32_t device_position(uint32_t position, float zoom) {
    return device_units(static_cast<double>(static_cast<float>(position) / zoom));
}

}  // namespace

// Works in two stages: scanparams gets the image at the requested resolution, then dev_params
// starts as its copy and is converted to a native one. Nothing is refused here, so
// yvJudgeScanParameters has to run afterwards on the result.
void yvSetParameters(SaneLayerDevice* handle) {
    ScanParams& p = handle->scan.page.plan.scanparams;
    p = ScanParams{};
    SANE_Int source = handle->val[OPT_SOURCE].w;
    // The option's list index counts from 0 and the paper source from 1; an index past the end of
    // the list is held at kPaperArdf.
    p.PaperSource = static_cast<uint8_t>(source + 1 > kPaperArdf ? kPaperArdf : source + 1);
    p.ScanMode = 1;
    p.DataType = static_cast<uint8_t>(handle->val[OPT_MODE].w);
    // A negative resolution wraps to a huge unsigned value, which the range check in
    // yvJudgeScanParameters then refuses.
    auto res = static_cast<uint32_t>(handle->val[OPT_RESOLUTION].w);
    p.XResolution = res;
    p.YResolution = res;

    // Widened to 64 bits so that the difference of two corners cannot overflow.
    int64_t tlx = handle->val[OPT_TL_X].w, tly = handle->val[OPT_TL_Y].w;
    int64_t brx = handle->val[OPT_BR_X].w, bry = handle->val[OPT_BR_Y].w;
    // Only logged here; the minimum size check of yvJudgeScanParameters is what rejects an
    // inverted or empty area.
    if (tlx >= brx) DBG_ERR("top-left x should smaller than bottom-right x\n");
    if (tly >= bry) DBG_ERR("top-left y should smaller than bottom-right y\n");
    p.WidthPixels = pixels(brx - tlx, res);
    p.Lines = pixels(bry - tly, res);
    p.XPosition = pixels(tlx, res);
    p.YPosition = pixels(tly, res);
    p.BitsPerPixel = p.DataType == kDataGrey ? 8 : p.DataType == kDataColour ? 24 : 1;
    p.RGBSequence = 1;
    log_scan_params(p);

    handle->scan.page.plan.dev_params = p;
    handle->scan.page.plan.add_pixel = 0;
    handle->scan.page.plan.x_zoom = 1.0f;
    handle->scan.page.plan.y_zoom = 1.0f;
    // Must come before chooseDPI, because the resolution table has bits for grey and colour only,
    // and this call turns black and white into grey.
    set_pixel_formats(handle);

    ScanParams& dev = handle->scan.page.plan.dev_params;
    uint32_t dpi = chooseDPI(dev.XResolution, dev.DataType);
    // Zoom is requested over native resolution, so 450 dpi scanned at 600 gives 0.75. Both zooms
    // are taken before the resolutions below are overwritten.
    handle->scan.page.plan.x_zoom = static_cast<float>(dev.XResolution) / static_cast<float>(dpi);
    handle->scan.page.plan.y_zoom = static_cast<float>(dev.YResolution) / static_cast<float>(dpi);
    dev.XResolution = dpi;
    dev.YResolution = dpi;
    dev.WidthPixels = device_count(dev.WidthPixels, handle->scan.page.plan.x_zoom);
    dev.Lines = device_count(dev.Lines, handle->scan.page.plan.y_zoom);
    dev.XPosition = device_position(dev.XPosition, handle->scan.page.plan.x_zoom);
    dev.YPosition = device_position(dev.YPosition, handle->scan.page.plan.y_zoom);

    DBG_INFO("x_zoom: %f\n", static_cast<double>(handle->scan.page.plan.x_zoom));
    DBG_INFO("y_zoom: %f\n", static_cast<double>(handle->scan.page.plan.y_zoom));
    DBG_INFO("XResolution: %d\n", dev.XResolution);
    DBG_INFO("YResolution: %d\n", dev.YResolution);
    DBG_INFO("XPosition: %d\n", dev.XPosition);
    DBG_INFO("YPosition: %d\n", dev.YPosition);
    DBG_INFO("WidthPixels dev: %d\n", dev.WidthPixels);
    DBG_INFO("Lines dev: %d\n", dev.Lines);
}

// The nearest native resolution that serves the data type; on a tie the
// higher one, so detail is never lost.
uint32_t chooseDPI(uint32_t resolution, uint32_t data_type) {
    DBG_INFO("Run into chooseDPI\n");
    DBG_INFO("original dpi: %d, datatype: %d\n", resolution, data_type);
    const NativeResolution* chosen = nullptr;
    int64_t chosen_distance = 0;
    for (const NativeResolution& entry : device_dpi_table) {
        if ((entry.data_types & data_type) == 0) continue;
        // The subtraction is done in 64 bits, since an unsigned one would wrap whenever the
        // requested resolution is above the entry.
        int64_t distance = std::llabs(static_cast<int64_t>(entry.dpi) - resolution);
        // A strict comparison lets a tie move on to the higher entry: 450 is 150 away from both,
        // so 600 wins, while 200 is 100 from 300 and 400 from 600 and stops at 300.
        if (chosen != nullptr && distance > chosen_distance) break;
        chosen = &entry;
        chosen_distance = distance;
    }
    // A data type that matches no entry falls back to 300 dpi, so the result is never 0 and can be
    // divided by.
    if (chosen == nullptr) chosen = &device_dpi_table[0];
    DBG_INFO("Return dpi: %d\n", chosen->dpi);
    return chosen->dpi;
}

// Reads the corners from the options again but takes source, resolution and pixel counts from
// scanparams, so yvSetParameters must have run since the last option change. The first check that
// fails decides.
SANE_Status yvJudgeScanParameters(SaneLayerDevice* handle) {
    DBG_INFO("Run into yvJudgeScanParameters\n");
    int64_t tlx = handle->val[OPT_TL_X].w, tly = handle->val[OPT_TL_Y].w;
    int64_t brx = handle->val[OPT_BR_X].w, bry = handle->val[OPT_BR_Y].w;
    const ScanParams& p = handle->scan.page.plan.scanparams;
    const AreaLimits& limits = p.PaperSource == kPaperFlatbed ? kFlatbedLimits : kFeederLimits;
    DBG_ERR("tlx=%d\n", static_cast<int>(tlx));
    DBG_ERR("brx=%d\n", static_cast<int>(brx));
    DBG_ERR("tly=%d\n", static_cast<int>(tly));
    DBG_ERR("bry=%d\n", static_cast<int>(bry));
    DBG_ERR("wMaxW=%d\n", limits.wMaxW);
    DBG_ERR("wMaxH=%d\n", limits.wMaxH);
    DBG_ERR("wMinW=%d\n", limits.wMinW);
    DBG_ERR("wMinH=%d\n", limits.wMinH);

    int64_t max_w = limits.wMaxW + kSlack, max_h = limits.wMaxH + kSlack;
    if (brx > max_w || bry > max_h || tlx > max_w || tly > max_h) {
        DBG_ERR("Invalid tlx, brx or tly,brx!\n");
        return SANE_STATUS_INVAL;
    }
    int64_t width = brx - tlx, height = bry - tly;
    // An inverted or empty area has a width or height of 0 or less and fails the minimum here. The
    // slack works downwards too: a flatbed width of 499382 still passes.
    if (width < limits.wMinW - kSlack || height < limits.wMinH - kSlack || tlx + width > max_w ||
        tly + height > max_h || tlx < 0 || tly < 0) {
        DBG_ERR("Invalid width or height!\n");
        return SANE_STATUS_INVAL;
    }
    auto outside = [](uint32_t dpi) {
        return dpi < static_cast<uint32_t>(resolution_range.min) ||
               dpi > static_cast<uint32_t>(resolution_range.max);
    };
    if (outside(p.XResolution) || outside(p.YResolution)) {
        DBG_ERR("Invalid resolution!\n");
        return SANE_STATUS_INVAL;
    }
    // Computed in float KiB, because the byte count of a large image would overflow 32 bits. The
    // size is that of the requested image, not the device scan: 5100 by 7016 pixels in colour come
    // to about 104829 KiB.
    float row_kib = static_cast<float>(p.WidthPixels) / 1024.0f;
    auto lines = static_cast<float>(p.Lines);
    float image_kib = p.DataType == kDataGrey     ? row_kib * lines
                      : p.DataType == kDataColour ? row_kib * lines * 3.0f
                                                  : (row_kib * lines + 7.0f) / 8.0f;
    if (image_kib > kMaxImageKib) {
        DBG_ERR("The area is too large to scan\n");
        return SANE_STATUS_INVAL;
    }
    DBG_INFO("Parameters setting are OK\n");
    return SANE_STATUS_GOOD;
}

}  // namespace velmo

extern "C" {

// Either pointer may be null, for a caller that wants one dimension only. The value is the 7.62 mm
// minimum of kFlatbedLimits in inches.
void GetMinSizeOfFB(float* width, float* height) noexcept {
    if (width != nullptr) *width = velmo::kFlatbedMinInches;
    if (height != nullptr) *height = velmo::kFlatbedMinInches;
}

// 5.5 inches is 139.7 mm, the minimum in kFeederLimits; change the two together.
void GetMinSizeOfADF(float* width, float* height) noexcept {
    if (width != nullptr) *width = velmo::kFeederMinInches;
    if (height != nullptr) *height = velmo::kFeederMinInches;
}

}  // extern "C"
