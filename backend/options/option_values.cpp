// Reading and writing a handle's option values.
#include <algorithm>
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/options/cleanup_options.h"
#include "backend/options/option_constraints.h"
#include "backend/options/options.h"
#include "backend/options/standard_values.h"
#include "log/debug_log.h"
#include "transport/common/tick_count.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kSanei;

void set_threshold_active(SaneLayerDevice* handle, SANE_Int mode) {
    handle->opt_table[OPT_BW_THRESHOLD].cap =
        mode == kModeBlackWhite ? kCapSettable : SANE_CAP_INACTIVE;
}

int list_length(const SANE_String_Const* list) {
    int n = 0;
    while (list[n] != nullptr) ++n;
    return n;
}

// Copies entry index of a list into the front end's buffer; false when the
// list has no such entry.
bool copy_entry(const SANE_String_Const* list, SANE_Int index, void* value) {
    if (index < 0 || index >= list_length(list)) return false;
    std::strcpy(static_cast<char*>(value), list[index]);
    return true;
}

// The stored entry under the name the front end set it with: a standard
// alias reads back as itself, so a front end that compares the value it
// set with the value it reads finds them equal.
bool copy_value(const SaneLayerDevice* handle, int option, void* value) {
    if (const char* alias = handle->alias_name[option]) {
        std::strcpy(static_cast<char*>(value), alias);
        return true;
    }
    return copy_entry(handle->opt[option].constraint.string_list, handle->val[option].w, value);
}

void add_info(SANE_Int* info, SANE_Int bits) {
    if (info != nullptr) *info |= bits;
}

// Never waits on the scanner (libksane reads every sensor every 100 ms on
// its GUI thread): the last reply's answer, and a note for the refresher,
// which is woken at once when nobody watched before.
SANE_Status read_page_loaded(SaneLayerDevice* handle, SANE_Word* word) {
    if ((handle->opt[OPT_PAGE_LOADED].cap & SANE_CAP_INACTIVE) != 0) return SANE_STATUS_INVAL;
    PaperSensor& sensor = handle->paper_sensor;
    *word = sensor.loaded.load() != 0 ? SANE_TRUE : SANE_FALSE;
    const int64_t now = tick_count_ms();
    const int64_t before = sensor.wanted_ms.exchange(now);
    if (before < 0 || now - before > kPaperSensorWatchMs) sensor.wake.notify_one();
    return SANE_STATUS_GOOD;
}

}  // namespace

SANE_Status GetValue(SaneLayerDevice* handle, int option, void* value) {
    if (option < 0 || option >= kOptionCount || value == nullptr) return SANE_STATUS_INVAL;
    OptionCell* val = handle->val;
    auto* word = static_cast<SANE_Word*>(value);
    switch (option) {
        case OPT_MODE:
            if (!copy_value(handle, OPT_MODE, value)) return SANE_STATUS_INVAL;
            set_threshold_active(handle, val[OPT_MODE].w);
            return SANE_STATUS_GOOD;
        case OPT_SOURCE:
            if (!copy_value(handle, OPT_SOURCE, value)) {
                DBG_ERR("Source %d is not offered by the current source list\n", val[OPT_SOURCE].w);
                return SANE_STATUS_INVAL;
            }
            return SANE_STATUS_GOOD;
        case OPT_ORIENTATION:
            return copy_entry(orientation_list, val[OPT_ORIENTATION].w, value) ? SANE_STATUS_GOOD
                                                                               : SANE_STATUS_INVAL;
        case OPT_BW_THRESHOLD:
            val[OPT_BW_THRESHOLD].w = handle->scan.bw_threshold.load();
            *word = val[OPT_BW_THRESHOLD].w;
            return SANE_STATUS_GOOD;
        case OPT_PAGE_LOADED:
            return read_page_loaded(handle, word);
        case OPT_STANDARD_GROUP:
        case OPT_GEOMETRY_GROUP:
        case OPT_ADVANCED_GROUP:
        case OPT_ENHANCEMENT_GROUP:
        case OPT_CLEANUP_GROUP:
            return SANE_STATUS_INVAL;
        default:
            *word = val[option].w;
            return SANE_STATUS_GOOD;
    }
}

SANE_Status SetValue(SaneLayerDevice* handle, int option, void* value, SANE_Int* info) {
    if (option < 0 || option >= kOptionCount || value == nullptr) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& descriptor = handle->opt[option];
    SANE_Int index = 0;
    const char* alias = nullptr;
    if (descriptor.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        const auto* text = static_cast<const char*>(value);
        if (const StandardValue* standard =
                find_standard_value(option, descriptor.constraint.string_list, text)) {
            index = standard->index;
            alias = standard->name;
        } else {
            index = string_list_index(descriptor.constraint.string_list, text);
            if (index < 0) return SANE_STATUS_INVAL;
        }
    }
    OptionCell* val = handle->val;
    // Read only for the word options: a string value may be shorter than a word.
    auto word = [value] { return *static_cast<const SANE_Word*>(value); };
    switch (option) {
        case OPT_MODE:
            val[OPT_MODE].w = index;
            handle->alias_name[OPT_MODE] = alias;
            set_threshold_active(handle, index);
            add_info(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
            return SANE_STATUS_GOOD;
        case OPT_SOURCE:
            yvHandleSource(handle, index);
            handle->alias_name[OPT_SOURCE] = alias;
            add_info(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
            return SANE_STATUS_GOOD;
        case OPT_TL_X:
        case OPT_TL_Y:
        case OPT_BR_X:
        case OPT_BR_Y:
            // The limits are re-applied to the corners stored so far; the new
            // corner itself is checked when a scan starts.
            yvHandleSource(handle, val[OPT_SOURCE].w);
            val[option].w = word();
            add_info(info, SANE_INFO_RELOAD_PARAMS);
            return SANE_STATUS_GOOD;
        case OPT_RESOLUTION:
        case OPT_PREVIEW:
            val[option].w = word();
            return SANE_STATUS_GOOD;
        case OPT_ORIENTATION:
            val[OPT_ORIENTATION].w = index;
            return SANE_STATUS_GOOD;
        case OPT_BW_THRESHOLD:
            val[OPT_BW_THRESHOLD].w = word();
            handle->scan.bw_threshold.store(static_cast<uint8_t>(val[OPT_BW_THRESHOLD].w & 0xFF));
            add_info(info, SANE_INFO_RELOAD_PARAMS);
            return SANE_STATUS_GOOD;
        case OPT_BRIGHTNESS:
        case OPT_CONTRAST: {
            // Pulled into the range (INEXACT), never wrapped: the curve is
            // only defined there.
            const SANE_Word level =
                std::clamp(word(), enhancement_range.min, enhancement_range.max);
            if (level != word()) add_info(info, SANE_INFO_INEXACT);
            val[option].w = level;
            return SANE_STATUS_GOOD;
        }
        default:
            if (is_cleanup_option(option)) return set_cleanup_value(handle, option, value, info);
            return SANE_STATUS_INVAL;
    }
}

void yvHandleSource(SaneLayerDevice* handle, SANE_Int source) {
    OptionCell* val = handle->val;
    val[OPT_SOURCE].w = source;
    handle->y_range = y_range_of_source(source);
    const SANE_Range& y_range = handle->y_range;
    if (val[OPT_TL_X].w < x_range.min) val[OPT_TL_X].w = x_range.min;
    if (val[OPT_TL_Y].w < y_range.min) val[OPT_TL_Y].w = y_range.min;
    if (val[OPT_BR_X].w > x_range.max) val[OPT_BR_X].w = x_range.max;
    if (val[OPT_BR_Y].w > y_range.max) val[OPT_BR_Y].w = y_range.max;
    set_cleanup_activity(handle);
}

}  // namespace velmo

void SetPaperSourceToAdf(SANE_Handle handle) noexcept {
    if (handle == nullptr) return;
    auto* device = static_cast<velmo::SaneLayerDevice*>(handle);
    velmo::yvHandleSource(device, velmo::kAdfSource);
    device->alias_name[velmo::OPT_SOURCE] = nullptr;
}
