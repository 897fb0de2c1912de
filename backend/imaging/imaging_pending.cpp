// Stand-ins for the per-line stages until they are built: no colour table
// is ever loaded meanwhile.
#include "backend/imaging/color_match.h"
#include "backend/imaging/gray_to_bw.h"

namespace velmo {

std::atomic<uint8_t> g_gray2bw_factor{128};
ColorMatch* gColorMatch = nullptr;

void DestroyColorMatch(ColorMatch*& match) {
    match = nullptr;
}

}  // namespace velmo
