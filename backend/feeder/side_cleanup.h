// The clean-up step of a side that sane_start stages whole: the side,
// complete in the raw page file, is turned as the feeder's side counting
// says, cleaned, packed to black/white when the mode asks for it, and left
// in the rotated page file for sane_read to serve.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"

namespace velmo {

// Whether the handle's options ask for any clean-up: then each side is
// staged whole in sane_start and scanned as grey where the mode is
// black/white.
bool side_is_cleaned(const SaneLayerDevice* handle);

enum class CleanedSide {
    staged,   // in the rotated page file, its size in files.cleaned
    skipped,  // blank: not delivered; no page file is left
    lost,     // a page file or memory failed; no page file is left
};

// Works on the side complete in the raw page file (closed), which the
// pipeline made as grey or colour rows of the scan's width and lines;
// angle is the clockwise turn the side needs (0, 90, 180 or 270).
CleanedSide clean_collected_side(SaneLayerDevice* handle, int angle);

// The size of a side that was staged and cleaned, as sane_read delivers it;
// false for any other page.
bool cleaned_side_parameters(const SaneLayerDevice* handle, SANE_Parameters* parameters);

}  // namespace velmo
