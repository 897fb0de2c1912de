// The lists and ranges the option descriptors point at.
#pragma once

#include <sane/sane.h>

namespace velmo {

// String lists, NULL-terminated; a string option stores its entry's index.
// The source lists share their indexes: 0 flatbed, 1 ADF, 2 and 3 duplex.
extern const SANE_String_Const mode_list[4];
extern const SANE_String_Const orientation_list[3];
extern const SANE_String_Const source_list_fb[2];
extern const SANE_String_Const source_list_adf[3];
extern const SANE_String_Const source_list_ardf[5];

enum ModeIndex : SANE_Int { kModeBlackWhite = 0, kModeGrayscale = 1, kModeFullColor = 2 };
enum SourceIndex : SANE_Int {
    kFlatbedSource = 0,
    kAdfSource = 1,
    kArdfTopToTopSource = 2,
    kArdfTopToBottomSource = 3
};

// Count, then the resolutions offered.
extern const SANE_Word dpi_list[8];

// Page limits in fixed-point millimetres.
inline constexpr SANE_Fixed kLetterWidth = 14149222;    // 8.5 in
inline constexpr SANE_Fixed kLetterLength = 18310758;   // 11 in
inline constexpr SANE_Fixed kFlatbedLength = 19464336;  // 11.693 in
inline constexpr SANE_Fixed kFeederLength = 23304601;   // 14 in

extern const SANE_Range x_range;
extern const SANE_Range fb_y_range;
extern const SANE_Range adf_y_range;
extern const SANE_Range threshold_range;
extern const SANE_Range enhancement_range;  // brightness and contrast

// The range of tl-y and br-y for a source: the flatbed's, or the feeders'
// longer one for any positive source.
inline const SANE_Range& y_range_of_source(SANE_Int source) {
    return source <= kFlatbedSource ? fb_y_range : adf_y_range;
}
extern const SANE_Range resolution_range;

// Index of the first entry equal to text, or -1.
int string_list_index(const SANE_String_Const* list, const char* text);

// Length of the longest entry plus its terminator.
unsigned max_string_size(const SANE_String_Const* list);

}  // namespace velmo
