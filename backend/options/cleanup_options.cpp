/*
 * Describes the page clean-up options to front ends, keeps their values as one word each in the
 * handle, and turns those words into the settings the clean-up takes. The descriptors go into the
 * shared table, which a new handle copies; activity is then changed in the handle's copy alone. A
 * value passes through CorrectValue before it is stored, so cleanup_settings can convert the
 * stored words without checking them again.
 */
#include "backend/options/cleanup_options.h"

#include "backend/options/descriptor_builders.h"
#include "backend/options/option_constraints.h"
#include "backend/options/options.h"

namespace velmo {
namespace {

// The descriptors keep pointers to these ranges, so they need static storage. A quant of 0 sets no
// step, which lets a share as small as 0.005 % through without rounding to one.
constexpr SANE_Range kSkipRange = {0, SANE_FIX(100.0), 0};
constexpr SANE_Range kDespeckRange = {0, 9, 1};

}  // namespace

void fill_cleanup_descriptors(SANE_Option_Descriptor* t) {
    using descriptors::option;
    using descriptors::with_range;
    t[OPT_CLEANUP_GROUP] = descriptors::group(
        "Document clean-up",
        "Corrections the driver makes to each whole page before it is delivered");
    t[OPT_SWDESKEW] = option(
        "swdeskew", "Straighten pages",
        "Straighten a page whose paper edge or text lines are skewed by up to 10 degrees. A page "
        "with nothing to measure is left as it is.",
        SANE_TYPE_BOOL);
    t[OPT_SWCROP] = option(
        "swcrop", "Crop to the paper",
        "Cut the page to the paper's edge where the scan area shows the backing around a narrower "
        "page; never into the paper.",
        SANE_TYPE_BOOL);
    t[OPT_SWSKIP] = with_range(
        option("swskip", "Skip blank sides",
               "Leave out a side from the document feeder whose share of ink, after noise is "
               "removed and away from the paper's edges, is below this percentage; 0 turns it "
               "off. 0.005 % suits ordinary office paper. Only for the document feeder.",
               SANE_TYPE_FIXED, SANE_UNIT_PERCENT),
        &kSkipRange);
    t[OPT_SWDESPECK] = with_range(
        option("swdespeck", "Remove specks",
               "Remove isolated specks up to this many pixels across at the page's resolution; 0 "
               "turns it off. At 300 dpi 9 pixels are 0.8 mm; at 100 dpi they are 2.3 mm, enough "
               "to take punctuation as well.",
               SANE_TYPE_INT, SANE_UNIT_PIXEL),
        &kDespeckRange);
    t[OPT_SWROTATE] = option(
        "swrotate", "Turn pages upright",
        "Turn a text page that was fed upside down or sideways upright when its orientation is "
        "certain. Only at 150 dpi or more; below that a page is left as it is.",
        SANE_TYPE_BOOL);
}

void init_cleanup_values(SaneLayerDevice* handle) {
    // Relies on the group's options being numbered without a gap from OPT_SWDESKEW to
    // OPT_SWROTATE, as is_cleanup_option does. Zero means off for the switches, the percentage and
    // the speck size alike.
    for (int option = OPT_SWDESKEW; option <= OPT_SWROTATE; ++option) handle->val[option].w = 0;
    set_cleanup_activity(handle);
}

// Needs the source value and the handle's table to be in place. It sets the whole capability
// instead of toggling a bit, so repeated calls give the same result, and the stored percentage is
// kept while the option is inactive.
void set_cleanup_activity(SaneLayerDevice* handle) {
    const bool feeder = handle->val[OPT_SOURCE].w != kFlatbedSource;
    handle->opt_table[OPT_SWSKIP].cap = feeder ? kCapSettable : kCapSettable | SANE_CAP_INACTIVE;
}

bool is_cleanup_option(int option) {
    return option >= OPT_SWDESKEW && option <= OPT_SWROTATE;
}

SANE_Status set_cleanup_value(SaneLayerDevice* handle, int option, void* value, SANE_Int* info) {
    const SANE_Option_Descriptor& descriptor = handle->opt[option];
    // The correction happens in the caller's buffer, so the caller sees the value that is stored:
    // 150 % for swskip becomes 100 %. A refused value returns here and leaves the old one in
    // place.
    if (SANE_Status corrected = CorrectValue(&descriptor, value, info);
        corrected != SANE_STATUS_GOOD) {
        return corrected;
    }
    handle->val[option].w = *static_cast<const SANE_Word*>(value);
    return SANE_STATUS_GOOD;
}

cleanup::CleanupSettings cleanup_settings(const SaneLayerDevice* handle) {
    const OptionCell* val = handle->val;
    cleanup::CleanupSettings settings;
    settings.deskew = val[OPT_SWDESKEW].w != SANE_FALSE;
    settings.crop = val[OPT_SWCROP].w != SANE_FALSE;
    settings.skip_percent = SANE_UNFIX(val[OPT_SWSKIP].w);
    settings.despeck = val[OPT_SWDESPECK].w;
    settings.rotate = val[OPT_SWROTATE].w != SANE_FALSE;
    return settings;
}

}  // namespace velmo
