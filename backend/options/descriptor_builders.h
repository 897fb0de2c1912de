// Small builders of option descriptors, shared by every table of options.
#pragma once

#include <sane/sane.h>

#include "backend/options/options.h"

namespace velmo::descriptors {

// A settable option of one word without a constraint.
inline SANE_Option_Descriptor option(SANE_String_Const name, SANE_String_Const title,
                                     SANE_String_Const desc, SANE_Value_Type type,
                                     SANE_Unit unit = SANE_UNIT_NONE) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = type;
    d.unit = unit;
    d.size = static_cast<SANE_Int>(sizeof(SANE_Word));
    d.cap = kCapSettable;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

inline SANE_Option_Descriptor group(SANE_String_Const title, SANE_String_Const desc) {
    SANE_Option_Descriptor d = option(nullptr, title, desc, SANE_TYPE_GROUP);
    d.cap = 0;
    return d;
}

inline SANE_Option_Descriptor with_range(SANE_Option_Descriptor d, const SANE_Range* range) {
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = range;
    return d;
}

}  // namespace velmo::descriptors
