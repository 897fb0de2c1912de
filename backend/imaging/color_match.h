// The colour-match table, loaded for a colour scan and shared by all handles.
#pragma once

namespace velmo {

struct ColorMatch;
extern ColorMatch* gColorMatch;

// Discards the table and leaves the pointer null.
void DestroyColorMatch(ColorMatch*& match);

}  // namespace velmo
