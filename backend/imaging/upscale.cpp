// Upscaling by interpolation: widening one device row.
#include <algorithm>
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/imaging/scale_plans.h"
#include "backend/imaging/scale_simd.h"
#include "backend/imaging/scaling.h"
#include "backend/imaging/scaling_reference.h"
#include "backend/imaging/short_row.h"
#include "log/debug_log.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

// x / d for the small sums of the interpolation (x < 2^24, 1 <= d <= 256)
// as a multiplication: exact there, and much cheaper than a division per
// output byte.
struct Reciprocals {
    uint64_t m[257];
    constexpr Reciprocals() : m{} {
        for (uint64_t d = 1; d <= 256; ++d) m[d] = ((uint64_t{1} << 40) + d - 1) / d;
    }
};
constexpr Reciprocals kReciprocal;
inline int divide(int x, int d) {
    return static_cast<int>((static_cast<uint64_t>(x) * kReciprocal.m[d]) >> 40);
}

// One output byte of a unit, as the shuffles compute it.
uint8_t unit_byte(const scale_plans::WidenUnit& u, uint32_t slot, const uint8_t* src, bool bw,
                  int threshold) {
    const uint8_t* window = src + u.base[slot / 8];
    const int left = window[u.pairs[2 * slot]], right = window[u.pairs[2 * slot + 1]];
    const int wl = u.weights[2 * slot], wr = u.weights[2 * slot + 1];
    const auto weigh = [&](int l, int r) {
        return static_cast<int>((static_cast<uint32_t>(wl * l + wr * r) * u.reciprocal[slot]) >>
                                16);
    };
    if (bw && u.device_byte[slot] == 0) {
        return static_cast<uint8_t>(
            std::max(0, threshold - weigh(left < threshold ? 2 : 0, right < threshold ? 2 : 0)));
    }
    return static_cast<uint8_t>(weigh(left, right));
}

// The main pass from the layout: the same pixels the per-pixel loop below
// writes, whole pixels while o < stop. Returns the bytes written.
uint32_t main_pass_from_layout(const scale_plans::WidenLayout& layout, uint32_t p, bool short_row,
                               uint32_t stop, bool bw, int threshold, const uint8_t* src,
                               uint8_t* out) {
    const uint32_t pixels = (short_row ? layout.short_bytes : layout.full_bytes) / p;
    const uint32_t bytes = p * std::min(pixels, (stop + p - 1) / p);
    const uint32_t units = std::min(layout.windowed_units, bytes / scale_plans::kUnitBytes);
    scale_simd::widen_units(src, out, layout.units.get(), units, bw,
                            static_cast<uint8_t>(threshold));
    for (uint32_t o = scale_plans::kUnitBytes * units; o < bytes; ++o) {
        out[o] = unit_byte(layout.units[o / scale_plans::kUnitBytes], o % scale_plans::kUnitBytes,
                           src, bw, threshold);
    }
    return bytes;
}

template <uint32_t P, bool kBW>
void widen(const uint8_t* table, const RowGeometry& geometry, const uint8_t* src, uint8_t* out,
           uint32_t out_width, const scale_plans::WidenLayout* layout) {
    const int64_t row_bytes = static_cast<int64_t>(geometry.device_columns) * P;
    const int add_pixel = geometry.add_pixel;
    const bool short_row = add_pixel < 0;
    const int threshold = geometry.threshold;

    // The output position is a local that the lambdas below share, so that
    // the byte stores through out (which may alias anything in memory) do
    // not make every pixel reload it. Pixels are written while a whole one
    // still fits (grey: up to out_width, colour: while o < out_width - 2).
    uint32_t o = 0;
    const uint32_t stop = out_width >= P - 1 ? out_width - (P - 1) : 0;
    auto room = [&] { return o < stop; };
    auto put = [&](const uint8_t* px) {
        for (uint32_t ch = 0; ch < P; ++ch) out[o + ch] = px[ch];
        o += P;
    };
    // The c pixels between L and R, weighted by their distance; black/white
    // scans interpolate darkness instead, so that an inserted pixel packs
    // black exactly when it lies nearer a dark neighbour.
    auto between = [&](int left, int right, int wl, int wr, int c) {
        if constexpr (kBW) {
            const int dl = left < threshold ? 2 : 0, dr = right < threshold ? 2 : 0;
            return static_cast<uint8_t>(std::max(0, threshold - divide(wl * dl + wr * dr, c + 1)));
        } else {
            return static_cast<uint8_t>(divide(wl * left + wr * right, c + 1));
        }
    };
    auto put_between = [&](const uint8_t* left, const uint8_t* right, int c) {
        if (c == 1 && room()) {  // the usual case below a zoom of 2, without the loop
            for (uint32_t ch = 0; ch < P; ++ch) out[o + ch] = between(left[ch], right[ch], 1, 1, 1);
            o += P;
            return;
        }
        for (int m = 1; m <= c && room(); ++m) {
            for (uint32_t ch = 0; ch < P; ++ch) {
                out[o + ch] = between(left[ch], right[ch], c - m + 1, m, c);
            }
            o += P;
        }
    };

    // The device pixels, each followed by its interpolated ones; a short row
    // keeps its last pixel (grey) or last two (colour) for the right end.
    const int64_t limit =
        P == 1 ? row_bytes - (short_row ? 1 : 0) : row_bytes - (short_row ? 6 : 3);
    if (layout != nullptr) {
        o = main_pass_from_layout(*layout, P, short_row, stop, kBW, threshold, src, out);
    } else {
        for (int64_t q = 0; (P == 1 ? q < limit : q <= limit) && room(); q += P) {
            const uint8_t* px = src + q;
            const uint8_t* right = q + 2 * P <= row_bytes ? px + P : px;
            put(px);
            put_between(px, right, table[q / P]);
        }
    }

    const uint8_t* b = src + row_bytes - P;
    if (o < out_width) {
        if (add_pixel >= 0)
            DBG_WARN("Error happen! add pixel should be less than zero if reach here\n");
        // The right end: the blends between the last two device pixels A and
        // B and then B, each followed by interpolated pixels as if they were
        // device pixels.
        const uint8_t* a = row_bytes >= 2 * P ? b - P : b;
        const int missing = short_row ? -add_pixel : 0;
        const int count = (add_pixel < 0 ? -add_pixel : add_pixel) + 1;
        const int whole = static_cast<int>(geometry.x_zoom);
        const float frac = geometry.x_zoom - static_cast<float>(whole);
        auto tail_pixel = [&](int t, uint8_t* px) {
            for (uint32_t ch = 0; ch < P; ++ch)
                px[ch] = short_row::blended(a[ch], b[ch], missing, t);
        };
        int last = 0;
        uint8_t here[P], next[P];
        tail_pixel(0, here);
        for (int t = 0; t < count && room(); ++t) {
            const int64_t at = P == 1 ? limit + t + 1 : limit / 3 + 3 * t + 2 + 1;
            int c = whole - 1;
            const int v = static_cast<int>(static_cast<float>(at) * frac);
            if (v > last) {
                ++c;
                last = v;
            }
            if (t + 1 < count) {
                tail_pixel(t + 1, next);
            } else {
                std::memcpy(next, here, P);
            }
            put(here);
            put_between(here, next, c);
            std::memcpy(here, next, P);
        }
    }
    if (o != out_width) {
        DBG_ERR("J: %d,  width: %d -- Out of Memory or Need adding pixels\n", static_cast<int>(o),
                static_cast<int>(out_width));
        // Whatever the passes left unwritten repeats the last pixel written
        // (B when none was), never black or the slot's old bytes.
        for (; o < out_width; ++o) out[o] = o >= P ? out[o - P] : b[o % P];
    }
}

int widen_row(const ScaleTables& tables, const RowGeometry& geometry, const uint8_t* src,
              uint8_t* out, uint32_t out_width, bool fast) {
    const uint8_t* table = tables.insert_table.get();
    if (out == nullptr || table == nullptr) return 10;
    const uint32_t p = geometry.pixel_bytes;
    if (p != 1 && p != 3) {
        DBG_ERR("Undefined data type: %d\n", static_cast<int>(p));
        DBG_ERR("Data type must be 1, 2\n");
        return 0;
    }
    const uint32_t columns = geometry.device_columns;
    if (columns == 0) return 0;
    const scale_plans::WidenPlan* plan =
        fast && scale_plans::widen_simd_supported()
            ? scale_plans::widen_plan_for(tables.widen_plan.get(), table, columns)
            : nullptr;
    const scale_plans::WidenLayout* layout = plan == nullptr ? nullptr
                                             : p == 3        ? &plan->colour
                                                             : &plan->grey;
    if (layout != nullptr && layout->units == nullptr) layout = nullptr;
    if (p == 3) {
        widen<3, false>(table, geometry, src, out, out_width, layout);
    } else if (geometry.to_bw) {
        widen<1, true>(table, geometry, src, out, out_width, layout);
    } else {
        widen<1, false>(table, geometry, src, out, out_width, layout);
    }
    return 0;
}

}  // namespace

int ScaleUP_a_row(const ScaleTables& tables, const RowGeometry& geometry, const uint8_t* src,
                  uint8_t* out, uint32_t out_width) {
    return widen_row(tables, geometry, src, out, out_width, true);
}

int ScaleUP_a_row_reference(const ScaleTables& tables, const RowGeometry& geometry,
                            const uint8_t* src, uint8_t* out, uint32_t out_width) {
    return widen_row(tables, geometry, src, out, out_width, false);
}

}  // namespace velmo
