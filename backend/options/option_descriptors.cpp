// The descriptor table and the defaults of a newly opened handle.
#include <sane/saneopts.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "backend/core/log_source.h"
#include "backend/core/units.h"
#include "backend/device/transport_binding.h"
#include "backend/imaging/color_match.h"
#include "backend/options/cleanup_options.h"
#include "backend/options/descriptor_builders.h"
#include "backend/options/option_constraints.h"
#include "backend/options/options.h"
#include "backend/options/standard_values.h"
#include "log/debug_log.h"
#include "transport/common/scanner_info.h"

namespace velmo {

// The template for the handles' tables: fill_table writes it once, and initOptions copies it
// before adapting the copy to one scanner.
SANE_Option_Descriptor g_tavo_opt[kOptionCount] = {};

namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr SANE_Int kDefaultResolution = 100;

// Set after the first fill, so later handles just copy the table; the scanner's sources are still
// queried for each handle.
bool g_options_filled = false;

using descriptors::group;
using descriptors::option;
using descriptors::with_range;

// Replaces the one-word size from option(): the value buffer must hold the longest entry and its
// terminator, because CorrectValue copies a matching entry into it. The list is kept by pointer
// and must outlive the descriptor.
SANE_Option_Descriptor with_list(SANE_Option_Descriptor d, const SANE_String_Const* list) {
    d.size = static_cast<SANE_Int>(max_string_size(list));
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d.constraint.string_list = list;
    return d;
}

SANE_Option_Descriptor corner(SANE_String_Const name, SANE_String_Const title,
                              SANE_String_Const desc, const SANE_Range* range) {
    return with_range(option(name, title, desc, SANE_TYPE_FIXED, SANE_UNIT_MM), range);
}

// Both enhancement options describe the one curve they make together.
#define CURVE_TEXT                                                                      \
    "Each value v of 0-255 becomes 128 + (v - 128) * (100 + contrast) / 100 + 1.28 * "  \
    "brightness, rounded and clamped to 0-255, after the scanner's own correction; in " \
    "Black & White the threshold moves so that the same pixels turn black."

// Brightness and contrast: done in software, so emulated.
SANE_Option_Descriptor enhancement(SANE_String_Const name, SANE_String_Const title,
                                   SANE_String_Const desc) {
    SANE_Option_Descriptor d =
        with_range(option(name, title, desc, SANE_TYPE_INT), &enhancement_range);
    // Added to the capabilities from option() rather than assigned, so the option stays settable.
    d.cap |= SANE_CAP_EMULATED;
    return d;
}

// Writes the entries that do not depend on the scanner. Descriptors hold pointers to literals,
// lists and ranges with static storage, so a plain copy of the table can share them.
void fill_table() {
    SANE_Option_Descriptor* t = g_tavo_opt;
    t[OPT_NUM_OPTS] = option("", "Number of options",
                             "Read-only option that specifies how many options a specific "
                             "devices supports.",
                             SANE_TYPE_INT);
    // Replaces the settable capability, so the count can be read but not set.
    t[OPT_NUM_OPTS].cap = SANE_CAP_SOFT_DETECT;
    t[OPT_STANDARD_GROUP] = group("Standard", "Source, mode and resolution options");
    t[OPT_MODE] = with_list(
        option("mode", "Scan mode", "Selects the scan mode (e.g., lineart, monochrome, or color).",
               SANE_TYPE_STRING),
        mode_list);
    t[OPT_RESOLUTION] =
        option("resolution", "Scan resolution", "Sets the resolution of the scanned image.",
               SANE_TYPE_INT, SANE_UNIT_DPI);
    // The constraint is set by hand and the size stays one word. CorrectValue moves a value to the
    // nearest entry, and on a tie the earlier one wins: 250 becomes 200.
    t[OPT_RESOLUTION].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    t[OPT_RESOLUTION].constraint.word_list = dpi_list;
    // The source list depends on the scanner and is attached per handle.
    t[OPT_SOURCE] =
        option("source", "Scan source", "Selects the scan source (such as a document-feeder).",
               SANE_TYPE_STRING);
    t[OPT_GEOMETRY_GROUP] = group("Geometry", "Scan area and media size options");
    t[OPT_TL_X] = corner("tl-x", "Top-left x", "Top-left x position of scan area.", &x_range);
    // The length of the area depends on the source: each handle points
    // tl-y and br-y at its own range.
    t[OPT_TL_Y] = corner("tl-y", "Top-left y", "Top-left y position of scan area.", &fb_y_range);
    t[OPT_BR_X] =
        corner("br-x", "Bottom-right x", "Bottom-right x position of scan area.", &x_range);
    t[OPT_BR_Y] =
        corner("br-y", "Bottom-right y", "Bottom-right y position of scan area.", &fb_y_range);
    t[OPT_PREVIEW] =
        option("preview", "Preview", "Request a preview-quality scan.", SANE_TYPE_BOOL);
    t[OPT_ADVANCED_GROUP] = group("Advanced", "Hardware specific options");
    t[OPT_ORIENTATION] = with_list(option("Orientation", "Orientation",
                                          "Orientation(portrait or landscape)", SANE_TYPE_STRING),
                                   orientation_list);
    // Active only while the mode is Black & White.
    t[OPT_BW_THRESHOLD] = with_range(
        option("bw_threshold", "Threshold", "Threshold for B/W", SANE_TYPE_INT), &threshold_range);
    // Assigned rather than or-ed, so the capabilities from option() go as well. This agrees with
    // the default mode, full colour.
    t[OPT_BW_THRESHOLD].cap = SANE_CAP_INACTIVE;
    // A sensor: the front end reads it, the scanner sets it.
    t[OPT_PAGE_LOADED] = option("page-loaded", "Page loaded",
                                "Whether the document feeder holds paper, as the scanner's last "
                                "status reply said; refreshed at most every 5 s while the scanner "
                                "is idle and the option is read",
                                SANE_TYPE_BOOL);
    t[OPT_PAGE_LOADED].cap = SANE_CAP_HARD_SELECT | SANE_CAP_SOFT_DETECT;
    t[OPT_ENHANCEMENT_GROUP] = group(SANE_TITLE_ENHANCEMENT, SANE_DESC_ENHANCEMENT);
    t[OPT_BRIGHTNESS] =
        enhancement(SANE_NAME_BRIGHTNESS, SANE_TITLE_BRIGHTNESS,
                    "Brightens (above 0) or darkens (below 0) the image. " CURVE_TEXT);
    t[OPT_CONTRAST] = enhancement(
        SANE_NAME_CONTRAST, SANE_TITLE_CONTRAST,
        "Spreads (above 0) or flattens (below 0) the tones around mid-grey. " CURVE_TEXT);
    fill_cleanup_descriptors(t);
}
#undef CURVE_TEXT

double millimetres(SANE_Fixed value) {
    return fixed_to_mm(value);
}

}  // namespace

// Asks the scanner for its info record through the transport and reduces the source bits to one
// capability, from which initOptions picks the source list. Failure is not reported to the caller,
// so opening goes on with the flatbed alone.
int yvCheckSupportSource(SaneLayerDevice* handle) {
    DBG_INFO("Run into yvCheckSupportSource...........\n");
    std::array<unsigned char, kScannerInfoSize> record{};
    GetStatusFromSpecialPortOp status =
        handle->link_layer_dev != nullptr
            ? transport_ops(*handle->link_layer_dev).LGetStatusFromSpecialPort
            : nullptr;
    // A request that cannot be made counts as a failed one: flatbed only.
    if (status == nullptr || handle->link_layer_dev == nullptr) return kCapabilityFlatbed;
    // The record starts zeroed, so source bits that a reply leaves unwritten read as no feeder.
    if (status(static_cast<int32_t>(handle->link_layer_dev->device_number), record.data()) != 0)
        return kCapabilityFlatbed;
    uint8_t sources = record[info_offset::kSourceBits];
    // Duplex is tested first: a record with both bits set has to come out as ARDF, since testing
    // the ADF bit first would hide the duplex sources.
    if (sources & kSourceArdf) return kCapabilityArdf;
    if (sources & kSourceAdf) return kCapabilityAdf;
    return kCapabilityFlatbed;
}

// Builds the handle's own table first, then its constraints, then its values, since the later
// steps read or change what the earlier ones set. The handle must stay at its address afterwards:
// opt and the tl-y and br-y ranges point into it.
void initOptions(SaneLayerDevice* handle) {
    DBG_INFO("Run into initOptions\n");
    int capability = yvCheckSupportSource(handle);
    if (!g_options_filled) {
        fill_table();
        g_options_filled = true;
    }
    SANE_Option_Descriptor* opt = handle->opt_table;
    std::copy(std::begin(g_tavo_opt), std::end(g_tavo_opt), opt);
    handle->opt = opt;
    // with_list runs again on the copy because the size has to fit the list offered here, not the
    // one in the template.
    opt[OPT_MODE] = with_list(opt[OPT_MODE], mode_list_shown());
    opt[OPT_SOURCE] = with_list(opt[OPT_SOURCE], source_list_shown(capability));
    // Without a feeder there is no paper to sense. The bit is added, so the sensor's other
    // capabilities remain.
    if (capability == kCapabilityFlatbed) opt[OPT_PAGE_LOADED].cap |= SANE_CAP_INACTIVE;
    // Both corners share the handle's range, so a new source changes their limits by updating
    // y_range alone, without touching another handle.
    opt[OPT_TL_Y].constraint.range = &handle->y_range;
    opt[OPT_BR_Y].constraint.range = &handle->y_range;
    std::fill(std::begin(handle->alias_name), std::end(handle->alias_name), nullptr);

    OptionCell* val = handle->val;
    val[OPT_NUM_OPTS].w = kOptionCount;
    // String options store the index of their entry, not its text.
    val[OPT_MODE].w = kModeFullColor;
    val[OPT_RESOLUTION].w = kDefaultResolution;
    val[OPT_SOURCE].w = kFlatbedSource;
    // Must follow the source value and precede the read of y_range.min below. For the flatbed the
    // range ends at 11.693 in, so the default length of 11 in fits.
    handle->y_range = y_range_of_source(val[OPT_SOURCE].w);
    val[OPT_TL_X].w = x_range.min;
    val[OPT_TL_Y].w = handle->y_range.min;
    val[OPT_BR_X].w = kLetterWidth;
    val[OPT_BR_Y].w = kLetterLength;
    val[OPT_PREVIEW].w = SANE_FALSE;
    val[OPT_PAGE_LOADED].w = SANE_FALSE;
    val[OPT_BRIGHTNESS].w = 0;
    val[OPT_CONTRAST].w = 0;
    // Comes after the table copy and the source value, because it reads OPT_SOURCE and writes to
    // opt_table. With the flatbed as default source, swskip starts inactive.
    init_cleanup_values(handle);

    DBG_INFO("tl x: %f\n", millimetres(x_range.min));
    DBG_INFO("BR x: %f\n", millimetres(x_range.max));
    DBG_INFO("tl y: %f\n", millimetres(handle->y_range.min));
    DBG_INFO("BR y: %f\n", millimetres(handle->y_range.max));
    handle->device_opened = 0;
    DBG_INFO("Exit initOptions\n");
}

}  // namespace velmo
