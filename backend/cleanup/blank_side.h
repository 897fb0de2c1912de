// The blank judgement: how much of a side is ink.
#pragma once

#include "backend/cleanup/grey_view.h"

namespace velmo::cleanup {

// The share, in percent, of the paper's square millimetres that hold ink,
// judged away from the paper's edges (where backing, shadows and punched
// holes show) and after dust and scanner noise (specks up to half a
// millimetre) are removed. paper is the paper's box within grey.
double ink_percent(const GreyView& grey, const Box& paper);

}  // namespace velmo::cleanup
