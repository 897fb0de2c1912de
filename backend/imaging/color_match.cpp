// The colour-match object: its weights, the per-pixel interpolation and the
// choice of kernel.
#include "backend/imaging/color_match.h"

#include <cstring>

#include "backend/imaging/byte_lookup.h"
#include "backend/imaging/color_match_kernels.h"

namespace velmo {

namespace {

// Input byte c lies in cell c / 8 at step c % 8; the cells from 248 on are
// the last one, 7 steps wide, which the cell type's bit marks clear.
constexpr uint32_t kLastCellStart = 248;

// A byte of 247 is in cell 30 and sets its channel's bit; 248 opens cell 31 and leaves it clear.
// The result, 0 to 7, is the first index of the weight table.
inline int cell_type(const uint8_t* pixel) {
    return (pixel[0] < kLastCellStart ? 4 : 0) | (pixel[1] < kLastCellStart ? 2 : 0) |
           (pixel[2] < kLastCellStart ? 1 : 0);
}

}  // namespace

// Each corner's weight is the volume of the box between the point and the opposite corner, scaled
// so that the whole cell counts 1024. In a full cell (t = 7) at steps 4, 4, 4, every corner gets 4
// * 4 / 0.5 * 4 = 128, and the eight add up to 1024.
void CreateWeightTable(ColorMatchTable* match) {
    for (int t = 0; t < 8; ++t) {
        const int s0 = 7 + ((t >> 2) & 1);
        const int s1 = 7 + ((t >> 1) & 1);
        const int s2 = 7 + (t & 1);
        const double vol = s0 * s1 * s2 / 1024.0;
        for (int f0 = 0; f0 <= s0; ++f0) {
            for (int f1 = 0; f1 <= s1; ++f1) {
                for (int f2 = 0; f2 <= s2; ++f2) {
                    int32_t* w = match->weight[t][f0 * 81 + f1 * 9 + f2];
                    for (int d = 0; d < 8; ++d) {
                        // A set bit of d means the far node on that axis, whose share grows with
                        // the step; the near node gets what remains.
                        const double a0 = (d & 4) ? f0 : s0 - f0;
                        const double a1 = (d & 2) ? f1 : s1 - f1;
                        const double a2 = (d & 1) ? f2 : s2 - f2;
                        // No weight is negative, so adding 0.5 before the truncating cast rounds
                        // to the nearest unit.
                        w[d] = static_cast<int32_t>(a0 * a1 / vol * a2 + 0.5);
                    }
                }
            }
        }
    }
}

void InitColorMatch(ColorMatchTable* match) {
    if (!match->weights_built) {
        CreateWeightTable(match);
        match->weights_built = true;
    }
    // Also frees a table that an earlier load left in match.
    DestroyColorMatch(match);
}

void DestroyColorMatch(ColorMatchTable* match) {
    match->lut.reset();
    // Points into lut, so it must go with it; ColorMatch takes null here to mean that no table is
    // loaded.
    match->node_data = nullptr;
    match->file_size = 0;
}

// Needs built weights and a loaded table, and checks neither. For the pixel 200, 255, 10 the cells
// are 25, 31, 1 and the steps 0, 7, 2, so the weights come from type 5, position 63 + 2 = 65. The
// second byte, 255, puts its whole weight on node 32, the last of its axis.
void DoInterpolationFor333333LUTpix(const ColorMatchTable* match, const uint8_t* in, uint8_t* out) {
    const uint32_t q0 = in[0] >> 3, q1 = in[1] >> 3, q2 = in[2] >> 3;
    const int32_t* w =
        match->weight[cell_type(in)][(in[0] & 7) * 81 + (in[1] & 7) * 9 + (in[2] & 7)];
    const uint8_t* base =
        match->node_data +
        data_files::node_offset(static_cast<int>(q0), static_cast<int>(q1), static_cast<int>(q2));
    // Corner d0 * 4 + d1 * 2 + d2 is node (q0 + d0, q1 + d1, q2 + d2).
    static constexpr uint32_t kCorner[8] = {
        data_files::node_offset(0, 0, 0), data_files::node_offset(0, 0, 1),
        data_files::node_offset(0, 1, 0), data_files::node_offset(0, 1, 1),
        data_files::node_offset(1, 0, 0), data_files::node_offset(1, 0, 1),
        data_files::node_offset(1, 1, 0), data_files::node_offset(1, 1, 1)};
    int32_t sum[3] = {0, 0, 0};
    for (int d = 0; d < 8; ++d) {
        const uint8_t* node = base + kCorner[d];
        // A node lists its outputs in the reverse of the pixel's order.
        sum[0] += w[d] * node[2];
        sum[1] += w[d] * node[1];
        sum[2] += w[d] * node[0];
    }
    for (int j = 0; j < 3; ++j) {
        // The shift takes the 1/1024 units out again and drops the fraction. From 262144 on it
        // would give 256 or more, which a byte can't hold.
        out[j] = sum[j] < (256 << 10) ? static_cast<uint8_t>(sum[j] >> 10) : uint8_t{255};
    }
}

namespace color_kernels {

namespace {

// tone is read only when kTone is true, so it may be null otherwise.
template <bool kTone>
void interpolate_rows(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                      uint8_t* dst, uint32_t pixels) {
    for (uint32_t p = 0; p < pixels; ++p) {
        uint8_t in[3] = {src[3 * p], src[3 * p + 1], src[3 * p + 2]};
        uint8_t* out = dst + 3 * p;
        DoInterpolationFor333333LUTpix(&match, in, out);
        if constexpr (kTone) {
            for (int j = 0; j < 3; ++j) out[j] = tone->bytes[out[j]];
        }
    }
}

}  // namespace

// The AVX2 kernel hands its last pixels, fewer than four, to this one, so both must give the same
// bytes or row ends would differ.
void interpolate_scalar(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                        uint8_t* dst, uint32_t pixels) {
    with_tone(tone, [&](auto fused) {
        interpolate_rows<decltype(fused)::value>(match, tone, src, dst, pixels);
    });
}

// Null makes ColorMatch fall back to the scalar kernel.
Kernel vector_kernel() {
#if defined(__x86_64__)
    return avx2_supported() ? interpolate_avx2 : nullptr;
#elif defined(__aarch64__)
    return interpolate_neon;
#else
    return nullptr;
#endif
}

}  // namespace color_kernels

int ColorMatch(const ColorMatchTable* match, const uint8_t* src, uint8_t* dst, uint32_t pixels,
               const ToneTable* tone) {
    if (match == nullptr || match->node_data == nullptr) {
        // Nothing to apply: dst is not written, even when it is a different row from src.
        if (tone == nullptr) return 0;
        if (dst != src) std::memmove(dst, src, std::size_t{pixels} * 3);
        // The lookup works in place, so the row has to be in dst first.
        byte_lookup::apply(tone->bytes, dst, pixels * 3);
        return 0;
    }
    // Chosen at the first call that has a table loaded, then kept for the life of the process.
    static const color_kernels::Kernel vector = color_kernels::vector_kernel();
    static const color_kernels::Kernel kernel =
        vector != nullptr ? vector : color_kernels::interpolate_scalar;
    kernel(*match, tone, src, dst, pixels);
    return 1;
}

}  // namespace velmo

// The first channel takes the lowest byte: 1, 2, 3 gives 1 + 512 + 196608 = 197121.
extern "C" VELMO_EXPORT uint32_t RGBPixelIndex(uint8_t r, uint8_t g, uint8_t b) noexcept {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b) << 16;
}
