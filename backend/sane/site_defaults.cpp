#include "backend/sane/site_defaults.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/sane/entry_points.h"
#include "log/debug_log.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kBrisa;

// The option of that name, by the descriptors the front end sees; -1 when
// there is none.
SANE_Int find_option(SaneLayerDevice* handle, const std::string& name) {
    for (SANE_Int i = 0;; ++i) {
        const SANE_Option_Descriptor* d = sane_velmo_get_option_descriptor(handle, i);
        if (d == nullptr) return -1;
        if (d->name != nullptr && name == d->name) return i;
    }
}

bool parse_bool(const std::string& text, SANE_Word* out) {
    for (const char* yes : {"yes", "on", "true", "1"})
        if (text == yes) return *out = SANE_TRUE, true;
    for (const char* no : {"no", "off", "false", "0"})
        if (text == no) return *out = SANE_FALSE, true;
    return false;
}

bool parse_int(const std::string& text, SANE_Word* out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<SANE_Word>(value);
    return true;
}

// Millimetres (or whatever the option's unit is) into SANE fixed point.
bool parse_fixed(const std::string& text, SANE_Word* out) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(value > -32768.0 && value < 32768.0)) return false;
    *out = SANE_FIX(value);
    return true;
}

// Whether the option's constraint offers the word: a site default names a
// value that is offered, it is never rounded to one.
bool offered(const SANE_Option_Descriptor& d, SANE_Word word) {
    switch (d.constraint_type) {
        case SANE_CONSTRAINT_RANGE: {
            const SANE_Range& r = *d.constraint.range;
            if (word < r.min || word > r.max) return false;
            return r.quant == 0 || (static_cast<int64_t>(word) - r.min) % r.quant == 0;
        }
        case SANE_CONSTRAINT_WORD_LIST:
            for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
                if (d.constraint.word_list[i] == word) return true;
            return false;
        default:
            return true;
    }
}

// Sets one default; null when it was set, else why it was refused.
const char* apply(SaneLayerDevice* handle, const OptionDefault& entry) {
    SANE_Int option = find_option(handle, entry.name);
    if (option < 0) return "no such option";
    const SANE_Option_Descriptor& d = *sane_velmo_get_option_descriptor(handle, option);
    // An inactive option keeps a value for when it counts again (the
    // threshold while the mode is not black and white).
    if ((d.cap & (SANE_CAP_SOFT_SELECT | SANE_CAP_INACTIVE)) == 0)
        return "the option cannot be set";
    SANE_Word word = 0;
    std::vector<char> text;
    void* value = &word;
    switch (d.type) {
        case SANE_TYPE_BOOL:
            if (!parse_bool(entry.value, &word)) return "not yes or no";
            break;
        case SANE_TYPE_INT:
            if (d.size != sizeof(SANE_Word) || !parse_int(entry.value, &word))
                return "not a whole number";
            if (!offered(d, word)) return "not offered by this scanner";
            break;
        case SANE_TYPE_FIXED:
            if (d.size != sizeof(SANE_Word) || !parse_fixed(entry.value, &word))
                return "not a number";
            if (!offered(d, word)) return "not offered by this scanner";
            break;
        case SANE_TYPE_STRING:
            if (entry.value.size() >= static_cast<std::size_t>(d.size))
                return "not offered by this scanner";
            text.assign(entry.value.begin(), entry.value.end());
            text.resize(static_cast<std::size_t>(d.size), '\0');
            value = text.data();
            break;
        default:
            return "the option cannot be set";
    }
    SANE_Status result =
        sane_velmo_control_option(handle, option, SANE_ACTION_SET_VALUE, value, nullptr);
    return result == SANE_STATUS_GOOD ? nullptr : "not offered by this scanner";
}

}  // namespace

void apply_site_defaults(SaneLayerDevice* handle) {
    for (const OptionDefault& entry : g_option_defaults) {
        if (const char* why = apply(handle, entry)) {
            DBG_WARN("velmo.conf line %d: default %s \"%s\" refused: %s\n", entry.line,
                     entry.name.c_str(), entry.value.c_str(), why);
        } else {
            DBG_INFO("velmo.conf line %d: default %s \"%s\"\n", entry.line, entry.name.c_str(),
                     entry.value.c_str());
        }
    }
}

}  // namespace velmo
