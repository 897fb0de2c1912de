#include "backend/options/standard_values.h"

#include <cstring>

#include "backend/device/config_file.h"
#include "backend/options/option_constraints.h"
#include "backend/options/options.h"

namespace velmo {

namespace {

// "Gray" and "Lineart" are accepted but not listed: generic front ends show
// every entry, and a second grey or black-and-white entry beside the
// system's own would look like a different scan. The front ends that pick
// by name find "Grayscale" and "Black & White" already.
constexpr StandardValue kStandardValues[] = {
    {OPT_MODE, "Color", kModeFullColor, true},
    {OPT_MODE, "Gray", kModeGrayscale, false},
    {OPT_MODE, "Lineart", kModeBlackWhite, false},
    {OPT_SOURCE, "ADF Duplex", kArdfTopToTopSource, true},
};

const SANE_String_Const mode_list_standard[5] = {"Black & White", "Grayscale", "Full Color",
                                                 "Color", nullptr};
const SANE_String_Const source_list_ardf_standard[6] = {
    "Flatbed", "ADF", "ARDF(Top to Top)", "ARDF(Top to Bottom)", "ADF Duplex", nullptr};

}  // namespace

const StandardValue* find_standard_value(int option, const SANE_String_Const* list,
                                         const char* text) {
    if (!g_standard_values) return nullptr;
    for (const StandardValue& alias : kStandardValues) {
        if (alias.option != option || std::strcmp(alias.name, text) != 0) continue;
        if (alias.listed && string_list_index(list, alias.name) < 0) return nullptr;
        return &alias;
    }
    return nullptr;
}

const SANE_String_Const* mode_list_shown() {
    return g_standard_values ? mode_list_standard : mode_list;
}

const SANE_String_Const* source_list_shown(int capability) {
    switch (capability) {
        case kCapabilityFlatbed:
            return source_list_fb;
        case kCapabilityAdf:
            return source_list_adf;
        default:
            return g_standard_values ? source_list_ardf_standard : source_list_ardf;
    }
}

}  // namespace velmo
