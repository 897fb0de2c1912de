// Which way up a page of text lies, from the shape of its lines: Latin
// text has more ink above its lines' middle band (capitals, digits and the
// tall letters b d f h k l t) than below it (g j p q y), and its lines leave
// white gaps between them across the page, which runs of words do not.
#pragma once

#include <optional>

#include "backend/cleanup/grey_view.h"

namespace velmo::cleanup {

// The clockwise quarter turns (0..3) that bring the text of grey (ink
// below threshold) upright; nullopt unless lines and letters agree clearly.
std::optional<int> turns_to_upright(const GreyView& grey, uint8_t threshold);

}  // namespace velmo::cleanup
