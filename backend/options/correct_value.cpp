// A generic correction of a value to its descriptor's constraint, offered to
// callers of the library; the backend's own paths do not use it.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "backend/core/units.h"
#include "backend/options/options.h"

namespace {

// A move of one raw unit is within the rounding of a fixed-point value.
constexpr double kInexactDistance = 1.6e-5;

void add_inexact(SANE_Int* info) {
    if (info != nullptr) *info |= SANE_INFO_INEXACT;
}

void clamp_to(SANE_Word* value, SANE_Word limit, SANE_Int* info) {
    int64_t moved = std::llabs(static_cast<int64_t>(limit) - *value);
    *value = limit;
    if (static_cast<double>(moved) / velmo::kFixedOne > kInexactDistance) add_inexact(info);
}

SANE_Status correct_range(const SANE_Range& range, SANE_Word* value, SANE_Int* info) {
    if (*value < range.min) clamp_to(value, range.min, info);
    if (*value > range.max) clamp_to(value, range.max, info);
    if (range.quant != 0) {
        // Rounded to the nearest step above the minimum, in unsigned 32-bit
        // arithmetic.
        auto offset = static_cast<uint32_t>(static_cast<int64_t>(*value) - range.min);
        auto quant = static_cast<uint32_t>(range.quant);
        uint32_t steps = (offset + static_cast<uint32_t>(range.quant / 2)) / quant;
        auto rounded = static_cast<SANE_Word>(steps * quant + static_cast<uint32_t>(range.min));
        if (rounded != *value) {
            *value = rounded;
            add_inexact(info);
        }
    }
    return SANE_STATUS_GOOD;
}

SANE_Status correct_word_list(const SANE_Word* list, SANE_Word* value, SANE_Int* info) {
    if (list[0] < 1) return SANE_STATUS_GOOD;
    SANE_Word best = list[1];
    for (SANE_Word i = 2; i <= list[0]; ++i)
        if (std::llabs(static_cast<int64_t>(list[i]) - *value) <
            std::llabs(static_cast<int64_t>(best) - *value))
            best = list[i];
    if (best != *value) {
        *value = best;
        add_inexact(info);
    }
    return SANE_STATUS_GOOD;
}

// Case-insensitive, over the shorter of the two lengths; an entry of the
// value's own length decides at once, otherwise a single match wins.
SANE_Status correct_string(const SANE_String_Const* list, char* value, SANE_Int* info) {
    std::size_t length = std::strlen(value);
    int matches = 0;
    SANE_String_Const match = nullptr;
    for (int i = 0; list[i] != nullptr; ++i) {
        std::size_t entry_length = std::strlen(list[i]);
        if (strncasecmp(value, list[i], length < entry_length ? length : entry_length) != 0)
            continue;
        if (entry_length == length) {
            if (std::strcmp(value, list[i]) != 0) {
                std::strcpy(value, list[i]);
                add_inexact(info);
            }
            return SANE_STATUS_GOOD;
        }
        ++matches;
        match = list[i];
    }
    if (matches != 1) return SANE_STATUS_INVAL;
    // The value buffer holds the descriptor's size: the longest entry fits.
    std::strcpy(value, match);
    add_inexact(info);
    return SANE_STATUS_GOOD;
}

}  // namespace

SANE_Status CorrectValue(const SANE_Option_Descriptor* descriptor, void* value,
                         SANE_Int* info) noexcept {
    if (descriptor == nullptr || value == nullptr) return SANE_STATUS_INVAL;
    auto* word = static_cast<SANE_Word*>(value);
    switch (descriptor->constraint_type) {
        case SANE_CONSTRAINT_RANGE:
            return correct_range(*descriptor->constraint.range, word, info);
        case SANE_CONSTRAINT_WORD_LIST:
            return correct_word_list(descriptor->constraint.word_list, word, info);
        case SANE_CONSTRAINT_STRING_LIST:
            return correct_string(descriptor->constraint.string_list, static_cast<char*>(value),
                                  info);
        default:
            if (descriptor->type == SANE_TYPE_BOOL && *word != SANE_FALSE && *word != SANE_TRUE)
                return SANE_STATUS_INVAL;
            return SANE_STATUS_GOOD;
    }
}
