/*
 * Defines the lists and ranges that option descriptors point at, with two helpers for string
 * lists, and checks at compile time that the page limits equal the bed sizes. A string option is
 * stored as an index, so the order of entries carries meaning: each shorter source list is a
 * prefix of the longest one.
 */
#include "backend/options/option_constraints.h"

#include <algorithm>
#include <cstring>

#include "backend/core/units.h"
#include "transport/common/model_table.h"

namespace velmo {

namespace {

// The option ranges are the bed sizes the parameter block fits scans to.
static_assert(inches_to_fixed(kBedWidthInches) == kLetterWidth);
static_assert(inches_to_fixed(11.0) == kLetterLength);
static_assert(inches_to_fixed(kFlatbedLengthInches) == kFlatbedLength);
static_assert(inches_to_fixed(kFeederLengthInches) == kFeederLength);

}  // namespace

const SANE_String_Const mode_list[4] = {"Black & White", "Grayscale", "Full Color", nullptr};
const SANE_String_Const orientation_list[3] = {"Portrait", "Landscape", nullptr};
const SANE_String_Const source_list_fb[2] = {"Flatbed", nullptr};
const SANE_String_Const source_list_adf[3] = {"Flatbed", "ADF", nullptr};
const SANE_String_Const source_list_ardf[5] = {"Flatbed", "ADF", "ARDF(Top to Top)",
                                               "ARDF(Top to Bottom)", nullptr};

// The leading 7 must match the number of resolutions after it, because CorrectValue reads that
// many entries.
const SANE_Word dpi_list[8] = {7, 100, 150, 200, 300, 400, 500, 600};

const SANE_Range x_range = {0, kLetterWidth, 0};
const SANE_Range fb_y_range = {0, kFlatbedLength, 0};
const SANE_Range adf_y_range = {0, kFeederLength, 0};
const SANE_Range threshold_range = {0, 255, 1};
const SANE_Range enhancement_range = {-100, 100, 1};
const SANE_Range resolution_range = {100, 600, 1};

int string_list_index(const SANE_String_Const* list, const char* text) {
    for (int i = 0; list[i] != nullptr; ++i)
        if (std::strcmp(list[i], text) == 0) return i;
    return -1;
}

// Gives the buffer size for a string option: the longest entry of source_list_ardf has 19
// characters, so the result is 20.
unsigned max_string_size(const SANE_String_Const* list) {
    std::size_t longest = 0;
    for (int i = 0; list[i] != nullptr; ++i) longest = std::max(longest, std::strlen(list[i]));
    return static_cast<unsigned>(longest + 1);
}

}  // namespace velmo
