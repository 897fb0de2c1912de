// Stand-ins for the per-line stages until they are built: rows pass
// unchanged meanwhile.
#include <cstring>

#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/scaling.h"

namespace velmo {

std::atomic<uint8_t> g_gray2bw_factor{128};
uint8_t* g_DeleteTable = nullptr;
uint8_t* g_InsertTable = nullptr;

// Leaves dst as the caller had it; no bit is set.
void GrayToBW(const uint8_t*, uint8_t*, uint32_t, int) {}
void AddPixels(const uint8_t* src, uint8_t* dst, uint32_t width, int, int) {
    // Copies the full width and completes nothing at the right end. memmove lets the two rows
    // overlap, and a row passed as both needs no copy.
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
// Writes nothing to out: a null out gives 10, a non-null one 0.
int ScaleUP_a_row(const SaneLayerDevice*, const uint8_t*, uint8_t* out, uint32_t) {
    return out == nullptr ? 10 : 0;
}
int insert_lines(SaneLayerDevice*, int, int) {
    return 0;
}

}  // namespace velmo
