// Stand-ins for the per-line stages until they are built: no table is ever
// loaded and rows pass unchanged meanwhile.
#include <cstring>

#include "backend/imaging/color_match.h"
#include "backend/imaging/gamma_table.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/scaling.h"

namespace velmo {

std::atomic<uint8_t> g_gray2bw_factor{128};
ColorMatchTable gColorMatch;
double match_time = 0;
uint8_t g_gamma_table[256] = {};
uint8_t* g_DeleteTable = nullptr;
uint8_t* g_InsertTable = nullptr;

void InitColorMatch(ColorMatchTable*) {}
void DestroyColorMatch(ColorMatchTable* match) {
    match->lut.reset();
}
int LoadCMFile(ColorMatchTable*, const char*) {
    return 0;
}
uint64_t GetFileSize(const char*) {
    return 0;
}
void CreateWeightTable(ColorMatchTable*) {}
int ColorMatch(ColorMatchTable*, const uint8_t*, uint8_t*, uint32_t) {
    return 0;
}
void DoInterpolationFor333333LUTpix(const ColorMatchTable*, const uint8_t*, uint8_t*) {}
int LoadGrayGammaTable(const char*, uint8_t*) {
    return 0;
}
void apply_gamma(const uint8_t*, uint8_t*, uint32_t) {}
void GrayToBW(const uint8_t*, uint8_t*, uint32_t, int) {}
void AddPixels(const uint8_t* src, uint8_t* dst, uint32_t width, int, int) {
    if (src != dst) std::memmove(dst, src, width);
}
int FillDeleteTable(SaneLayerDevice*) {
    return 0;
}
int FillInsertTable(SaneLayerDevice*) {
    return 0;
}
void free_scale_tables() {}
int delete_this_line(int, float) {
    return 0;
}
int scaleDOWN_a_row(uint8_t*, uint32_t, uint32_t, uint32_t, float) {
    return 1;
}
int ScaleUP_a_row(const SaneLayerDevice*, const uint8_t*, uint8_t* out, uint32_t) {
    return out == nullptr ? 10 : 0;
}
int insert_lines(SaneLayerDevice*, int, int) {
    return 0;
}

}  // namespace velmo
