#include "backend/sane/site_defaults.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/core/log_source.h"
#include "backend/core/result.h"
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

// The parsers give the option's word, or INVAL for text that is not one.
constexpr Failure kNotAWord{SANE_STATUS_INVAL};

Result<SANE_Word> parse_bool(const std::string& text) {
    for (const char* yes : {"yes", "on", "true", "1"})
        if (text == yes) return SANE_TRUE;
    for (const char* no : {"no", "off", "false", "0"})
        if (text == no) return SANE_FALSE;
    return kNotAWord;
}

Result<SANE_Word> parse_int(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return kNotAWord;
    return static_cast<SANE_Word>(value);
}

// Millimetres (or whatever the option's unit is) into SANE fixed point.
Result<SANE_Word> parse_fixed(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(value > -32768.0 && value < 32768.0))
        return kNotAWord;
    return SANE_FIX(value);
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
        case SANE_TYPE_BOOL: {
            Result<SANE_Word> parsed = parse_bool(entry.value);
            if (!parsed.ok()) return "not yes or no";
            word = parsed.value();
            break;
        }
        case SANE_TYPE_INT: {
            Result<SANE_Word> parsed = parse_int(entry.value);
            if (d.size != sizeof(SANE_Word) || !parsed.ok()) return "not a whole number";
            word = parsed.value();
            if (!offered(d, word)) return "not offered by this scanner";
            break;
        }
        case SANE_TYPE_FIXED: {
            Result<SANE_Word> parsed = parse_fixed(entry.value);
            if (d.size != sizeof(SANE_Word) || !parsed.ok()) return "not a number";
            word = parsed.value();
            if (!offered(d, word)) return "not offered by this scanner";
            break;
        }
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
