// The option and parameter entry points.
#include <cstdint>
#include <optional>
#include <utility>

#include "backend/core/log_source.h"
#include "backend/core/units.h"
#include "backend/feeder/side_cleanup.h"
#include "backend/options/option_constraints.h"
#include "backend/options/options.h"
#include "backend/sane/entry_points.h"
#include "backend/sane/return_status.h"
#include "log/debug_log.h"

using namespace velmo;

namespace {

constexpr const char* kLogSource = log_source::kBrisa;

bool within(SANE_Word value, SANE_Word min, SANE_Word max) {
    return value >= min && value <= max;
}

// A front end that turns the maximum it was shown (355.6 mm) back into fixed
// point may round one unit past it; the scan start accepts two raw units
// past a limit for that reason, and the page size must be there for every
// scan that starts.
constexpr SANE_Word kCornerRounding = 2;

// The values the page size is computed from, each inside what its option
// offers: the corners within the area of the handle's source, the resolution
// within the span of the listed ones (a resolution between two entries is
// stored and scanned, so the span is what a scan accepts). Anything else has
// no page size.
bool values_in_constraints(const OptionCell* val) {
    if (!within(val[OPT_RESOLUTION].w, resolution_range.min, resolution_range.max)) {
        DBG_ERR("Resolution %d is outside the offered range\n", val[OPT_RESOLUTION].w);
        return false;
    }
    const SANE_Range& y = y_range_of_source(val[OPT_SOURCE].w);
    for (int corner : {OPT_TL_X, OPT_BR_X}) {
        if (!within(val[corner].w, x_range.min, x_range.max + kCornerRounding)) {
            DBG_ERR("Scan area x is outside the offered range\n");
            return false;
        }
    }
    for (int corner : {OPT_TL_Y, OPT_BR_Y}) {
        if (!within(val[corner].w, y.min, y.max + kCornerRounding)) {
            DBG_ERR("Scan area y is outside the offered range\n");
            return false;
        }
    }
    return true;
}

bool valid_option(SANE_Int option) {
    return option >= 0 && option < kOptionCount;
}

}  // namespace

extern "C" {

const SANE_Option_Descriptor* sane_velmo_get_option_descriptor(SANE_Handle handle,
                                                               SANE_Int option) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr || device->opt == nullptr || !valid_option(option)) return nullptr;
    return &device->opt[option];
}

SANE_Status sane_velmo_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                      void* value, SANE_Int* info) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr || !valid_option(option)) return SANE_STATUS_INVAL;
    if (info != nullptr) *info = 0;
    SANE_Status result;
    switch (action) {
        case SANE_ACTION_GET_VALUE:
            result = GetValue(device, option, value);
            break;
        case SANE_ACTION_SET_VALUE:
            result = SetValue(device, option, value, info);
            break;
        default:
            result = SANE_STATUS_UNSUPPORTED;
            break;
    }
    return return_status(nullptr, result);
}

// The page as the front end receives it: with Landscape that is the page
// after the quarter turn, so width and height change places. Before the
// start of a cleaned side it is the estimate of the area.
SANE_Status sane_velmo_get_parameters(SANE_Handle handle, SANE_Parameters* parameters) noexcept {
    auto* device = static_cast<SaneLayerDevice*>(handle);
    if (device == nullptr || parameters == nullptr) return SANE_STATUS_INVAL;
    const OptionCell* val = device->val;
    if (val[OPT_TL_X].f >= val[OPT_BR_X].f) {
        DBG_ERR("Top-Left x should be smaller than Bottom-Right x\n");
        return SANE_STATUS_INVAL;
    }
    if (val[OPT_TL_Y].f >= val[OPT_BR_Y].f) {
        DBG_ERR("Top-Left y should be smaller than Bottom-Right y\n");
        return SANE_STATUS_INVAL;
    }
    if (!values_in_constraints(val)) return SANE_STATUS_INVAL;
    // Widened before the subtraction: the corners are checked, but the
    // difference of two 32-bit words must never be able to overflow.
    int64_t x0 = val[OPT_TL_X].f, y0 = val[OPT_TL_Y].f;
    int64_t x1 = val[OPT_BR_X].f, y1 = val[OPT_BR_Y].f;
    if (val[OPT_ORIENTATION].w == 1) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    SANE_Int resolution = val[OPT_RESOLUTION].w;
    std::optional<int32_t> width = fixed_to_pixels(x1 - x0, resolution);
    std::optional<int32_t> lines = fixed_to_pixels(y1 - y0, resolution);
    if (!width || !lines) return SANE_STATUS_INVAL;

    SANE_Parameters result{};
    result.pixels_per_line = *width;
    result.lines = *lines;
    result.last_frame = SANE_TRUE;
    switch (val[OPT_MODE].w) {
        case kModeBlackWhite:
            result.format = SANE_FRAME_GRAY;
            result.depth = 1;
            result.bytes_per_line = (*width + 7) / 8;
            break;
        case kModeGrayscale:
            result.format = SANE_FRAME_GRAY;
            result.depth = 8;
            result.bytes_per_line = *width;
            break;
        default:
            result.format = SANE_FRAME_RGB;
            result.depth = 8;
            result.bytes_per_line = 3 * *width;
            break;
    }
    // A side staged and cleaned in sane_start has its exact size.
    cleaned_side_parameters(device, &result);
    *parameters = result;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_velmo_set_io_mode(SANE_Handle, SANE_Bool non_blocking) noexcept {
    return return_status(nullptr, non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD);
}

SANE_Status sane_velmo_get_select_fd(SANE_Handle, SANE_Int*) noexcept {
    return return_status(nullptr, SANE_STATUS_UNSUPPORTED);
}

}  // extern "C"
