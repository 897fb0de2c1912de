#include "backend/cleanup/side_rotation.h"

#include <array>
#include <cmath>
#include <vector>

#include "backend/core/scan_thread.h"

namespace velmo::cleanup {
namespace {

// Source positions in 1/65536 pixel; weights in 1/256.
constexpr int fraction_bits = 16;
constexpr int64_t one = int64_t{1} << fraction_bits;

// One output row; Channels is a constant so that the pixel loop unrolls.
template <uint32_t Channels>
void rotate_row(const SideImage& side, uint8_t* row, uint8_t* grey_row, int64_t fx, int64_t fy,
                int64_t step_x, int64_t step_y, uint8_t fill) {
    const int64_t width = side.width, height = side.height;
    const size_t line = side.bytes_per_line();
    const uint8_t* src = side.bytes.data();
    // The level of source pixel (x, y), or fill outside the side.
    auto at = [&](int64_t x, int64_t y, uint32_t channel) -> uint32_t {
        if (x < 0 || y < 0 || x >= width || y >= height) return fill;
        return src[static_cast<size_t>(y) * line + static_cast<size_t>(x) * Channels + channel];
    };
    for (int64_t x = 0; x < width; ++x, fx += step_x, fy += step_y) {
        const int64_t ix = fx >> fraction_bits, iy = fy >> fraction_bits;
        const auto wx = static_cast<uint32_t>((fx >> (fraction_bits - 8)) & 0xff);
        const auto wy = static_cast<uint32_t>((fy >> (fraction_bits - 8)) & 0xff);
        uint8_t* pixel = row + static_cast<size_t>(x) * Channels;
        if (ix >= 0 && iy >= 0 && ix + 1 < width && iy + 1 < height) {
            const uint8_t* p =
                src + static_cast<size_t>(iy) * line + static_cast<size_t>(ix) * Channels;
            for (uint32_t k = 0; k < Channels; ++k) {
                const uint32_t top = p[k] * (256 - wx) + p[k + Channels] * wx;
                const uint32_t bottom = p[k + line] * (256 - wx) + p[k + line + Channels] * wx;
                pixel[k] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
            if constexpr (Channels == 3) grey_row[x] = luminance(pixel);
            continue;
        }
        for (uint32_t k = 0; k < Channels; ++k) {
            const uint32_t top = at(ix, iy, k) * (256 - wx) + at(ix + 1, iy, k) * wx;
            const uint32_t bottom = at(ix, iy + 1, k) * (256 - wx) + at(ix + 1, iy + 1, k) * wx;
            pixel[k] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
        }
        if constexpr (Channels == 3) grey_row[x] = luminance(pixel);
    }
}

// The rows [first, last) of the turned side.
struct Band {
    const SideImage* side;
    uint8_t* out;
    uint8_t* grey;  // for a colour side: its turned grey
    uint32_t first, last;
    double cos, sin;
    uint8_t fill;
};

void* rotate_band(void* argument) {
    const Band& band = *static_cast<const Band*>(argument);
    const SideImage& side = *band.side;
    const double c = band.cos, s = band.sin;
    const double cx = (side.width - 1) / 2.0, cy = (side.height - 1) / 2.0;
    const auto step_x = static_cast<int64_t>(std::llround(c * one));
    const auto step_y = static_cast<int64_t>(std::llround(-s * one));
    for (uint32_t y = band.first; y < band.last; ++y) {
        // The output pixel (x, y) shows the source at the inverse turn of it.
        const double dy = y - cy;
        const auto fx = static_cast<int64_t>(std::llround((cx - c * cx + s * dy) * one));
        const auto fy = static_cast<int64_t>(std::llround((cy + s * cx + c * dy) * one));
        uint8_t* row = band.out + size_t{y} * side.bytes_per_line();
        if (side.channels == 1) {
            rotate_row<1>(side, row, nullptr, fx, fy, step_x, step_y, band.fill);
        } else {
            uint8_t* grey_row = band.grey + size_t{y} * side.width;
            rotate_row<3>(side, row, grey_row, fx, fy, step_x, step_y, band.fill);
        }
    }
    return nullptr;
}

// A whole page is turned in bands on this many threads (the calling one
// and helpers); a small side on the calling thread alone.
constexpr uint32_t bands = 4;
constexpr size_t least_pixels_for_bands = size_t{1} << 20;

}  // namespace

void rotate_side(SideImage& side, double degrees, uint8_t fill, GreyView& grey) {
    std::vector<uint8_t> out(side.bytes.size());
    // A grey side is its own grey: copied once it is turned.
    std::vector<uint8_t> turned_grey(side.channels == 3 ? size_t{side.width} * side.height : 0);
    const double radians = degrees * M_PI / 180.0;
    const bool split = size_t{side.width} * side.height >= least_pixels_for_bands;
    const uint32_t count = split ? bands : 1;
    std::array<Band, bands> work{};
    for (uint32_t i = 0; i < count; ++i) {
        work[i] = Band{&side,
                       out.data(),
                       turned_grey.data(),
                       side.height * i / count,
                       side.height * (i + 1) / count,
                       std::cos(radians),
                       std::sin(radians),
                       fill};
    }
    {
        // Each helper is joined before its band's rows are used; a helper
        // that cannot start has its band done here.
        std::array<ScanThread, bands - 1> helpers;
        for (uint32_t i = 1; i < count; ++i) {
            if (!helpers[i - 1].start(rotate_band, &work[i])) rotate_band(&work[i]);
        }
        rotate_band(&work[0]);
        for (ScanThread& helper : helpers) helper.join();
    }
    if (side.channels == 1) turned_grey = out;
    side.bytes = std::move(out);
    grey.pixels = std::move(turned_grey);
}

}  // namespace velmo::cleanup
