// Setting an option by name as a small front end does: through the SANE dll
// loader, strings as they are, integers, fixed-point numbers in mm.
#pragma once

#include <sane/sane.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmo::test {

// assignment is NAME=VALUE; false when there is no such option or the
// backend refuses the value.
inline bool set_option(SANE_Handle handle, const std::string& assignment) {
    std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) return false;
    std::string name = assignment.substr(0, equals), value = assignment.substr(equals + 1);
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (d == nullptr) return false;
        if (d->name == nullptr || name != d->name) continue;
        std::vector<char> text(value.begin(), value.end());
        text.resize(std::max<std::size_t>(text.size() + 1, static_cast<std::size_t>(d->size)));
        SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(std::atof(value.c_str()))
                                                    : std::atoi(value.c_str());
        void* cell = d->type == SANE_TYPE_STRING ? static_cast<void*>(text.data()) : &word;
        return sane_control_option(handle, i, SANE_ACTION_SET_VALUE, cell, nullptr) ==
               SANE_STATUS_GOOD;
    }
}

}  // namespace velmo::test
