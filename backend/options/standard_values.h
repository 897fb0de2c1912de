// The SANE standard names that front ends look for, as aliases of the
// system's own list entries: an alias stores the index of the entry it
// stands for, so the scan never sees anything but the system's indexes.
#pragma once

#include <sane/sane.h>

namespace velmo {

// The name is held in place, so the table of aliases has no pointers to
// relocate and stays in read-only memory.
struct StandardValue {
    int option;
    char name[12];
    SANE_Int index;  // the stored index: the system entry the name stands for
    bool listed;     // shown in the option's list, after the system's entries
};

// The alias text names for option on a handle whose list is list, or null:
// a listed alias counts only where list carries it; none while the
// standard values are turned off.
const StandardValue* find_standard_value(int option, const SANE_String_Const* list,
                                         const char* text);

// The lists a handle shows: the system's own, or with the listed aliases
// appended while the standard values are on.
const SANE_String_Const* mode_list_shown();
const SANE_String_Const* source_list_shown(int capability);

}  // namespace velmo
