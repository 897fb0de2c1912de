// Pages with the trouble a document feeder brings, made by the scanner
// itself in place of the test chart: skewed pages, a narrower page on a
// black or white backing, blank and near-blank sides, text turned upside
// down or sideways, specks. Each page is a pure function of its kind and
// its place in the list, so a run serves the same pages every time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tools/virtual-scanner/core/page_image.h"

namespace velmo::vscan {

// The sides of a comma-separated list of kinds, each upright: one kind is
// every side; a list is the front and back of sheet 1, then of sheet 2, and
// so on (past the last sheet the list starts again; a glass scan takes the
// fronts):
//   text            a letter page of text lines in several sizes
//   skew:DEG        the text page turned by DEG degrees (-45..45, positive
//                   clockwise) on a black backing
//   black-backing   a narrower text page on a black backing
//   white-backing   a narrower text page on a white backing: only the
//                   shadow along its edge shows it
//   black-backing:DEG, white-backing:DEG
//                   the narrower page turned by DEG degrees (-45..45,
//                   positive clockwise) on its backing
//   blank           white paper with the scanner's noise and a few dust specks
//   near-blank      blank paper with one line of text, a signature, a page
//                   number or faint show-through, by its place in the list
//   upside-down     the text page turned by 180 degrees
//   sideways        the text page turned by 90 degrees
//   specks          the text page with isolated specks of 1 to 3 pixels
// The error text names the bad kind.
std::optional<std::string> make_trouble_pages(const std::string& list,
                                              std::shared_ptr<const PageImages>* out);

}  // namespace velmo::vscan
