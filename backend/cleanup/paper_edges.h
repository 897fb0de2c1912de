// Where the paper lies in a scan that shows the backing around it. Two
// kinds of backing: a dark one, against which the paper stands out as a
// bright area, and a white one, where paper and backing have the same
// level and only the thin shadow the paper's edge casts shows where it is.
#pragma once

#include <optional>

#include "backend/cleanup/grey_view.h"

namespace velmo::cleanup {

// The paper's box, reaching a little beyond its edge so that no paper is
// lost; nullopt when no side of the scan shows backing with confidence.
std::optional<Box> find_paper(const GreyView& grey);

}  // namespace velmo::cleanup
