// The blank judgement: how much of a side is ink.
#pragma once

#include "backend/cleanup/grey_view.h"

namespace velmo::cleanup {

// The share, in percent, of the paper's square millimetres that hold ink,
// judged away from the paper's edges (where backing, shadows and punched
// holes show) and after dust and scanner noise (specks up to a millimetre
// across) are removed. Ink is what is much darker than the paper, or
// (on a colour side) plainly coloured; a side whose brightest part is not
// paper white is covered all over (a photo) and counts as all ink. grey is
// the grey of side; paper is the paper's box within it.
double ink_percent(const SideImage& side, const GreyView& grey, const Box& paper);

}  // namespace velmo::cleanup
