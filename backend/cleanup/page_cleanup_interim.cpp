// A stand-in for the clean-up while the image-library implementation is
// built beside it: it judges blank sides and crops a black backing, and
// leaves every other side byte for byte as it is. It is replaced by the
// real clean-up, which answers the same contract.
#include <algorithm>
#include <cstddef>

#include "backend/cleanup/page_cleanup.h"

namespace velmo::cleanup {
namespace {

constexpr int kInkLevel = 128;       // a grey level below this is ink
constexpr int kBackingLevel = 40;    // a row or column darker than this on average is backing
constexpr uint32_t kEdgeShare = 20;  // 1/20 of each side is left out of the ink count

int grey_at(const SideImage& side, std::size_t offset) {
    if (side.channels == 1) return side.bytes[offset];
    return (side.bytes[offset] + side.bytes[offset + 1] + side.bytes[offset + 2]) / 3;
}

double ink_percent(const SideImage& side) {
    const uint32_t margin_x = side.width / kEdgeShare, margin_y = side.height / kEdgeShare;
    uint64_t ink = 0, counted = 0;
    for (uint32_t y = margin_y; y < side.height - margin_y; ++y) {
        for (uint32_t x = margin_x; x < side.width - margin_x; ++x) {
            const std::size_t offset = (std::size_t{y} * side.width + x) * side.channels;
            ink += grey_at(side, offset) < kInkLevel ? 1 : 0;
            ++counted;
        }
    }
    return counted == 0 ? 100.0 : 100.0 * static_cast<double>(ink) / static_cast<double>(counted);
}

bool dark_row(const SideImage& side, uint32_t y) {
    uint64_t sum = 0;
    for (uint32_t x = 0; x < side.width; ++x)
        sum +=
            static_cast<uint64_t>(grey_at(side, (std::size_t{y} * side.width + x) * side.channels));
    return sum < uint64_t{kBackingLevel} * side.width;
}

bool dark_column(const SideImage& side, uint32_t x, uint32_t top, uint32_t bottom) {
    uint64_t sum = 0;
    for (uint32_t y = top; y < bottom; ++y)
        sum +=
            static_cast<uint64_t>(grey_at(side, (std::size_t{y} * side.width + x) * side.channels));
    return sum < uint64_t{kBackingLevel} * (bottom - top);
}

void crop_black_backing(SideImage& side) {
    uint32_t top = 0, bottom = side.height;
    while (top < bottom && dark_row(side, top)) ++top;
    while (bottom > top && dark_row(side, bottom - 1)) --bottom;
    if (top == bottom) return;  // all backing: no paper to crop to
    uint32_t left = 0, right = side.width;
    while (left < right && dark_column(side, left, top, bottom)) ++left;
    while (right > left && dark_column(side, right - 1, top, bottom)) --right;
    if (top == 0 && bottom == side.height && left == 0 && right == side.width) return;
    const uint32_t width = right - left, height = bottom - top;
    std::vector<uint8_t> cropped(std::size_t{width} * height * side.channels);
    for (uint32_t y = 0; y < height; ++y) {
        const auto from =
            side.bytes.begin() +
            static_cast<std::ptrdiff_t>((std::size_t{top + y} * side.width + left) * side.channels);
        std::copy_n(
            from, std::size_t{width} * side.channels,
            cropped.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * side.channels));
    }
    side.bytes = std::move(cropped);
    side.width = width;
    side.height = height;
}

}  // namespace

SideVerdict clean_side(SideImage& side, const CleanupSettings& settings,
                       bool from_feeder) noexcept {
    if (side.width == 0 || side.height == 0 ||
        side.bytes.size() != std::size_t{side.bytes_per_line()} * side.height) {
        return SideVerdict::deliver;
    }
    try {
        if (settings.crop) crop_black_backing(side);
    } catch (...) {
        return SideVerdict::deliver;
    }
    if (from_feeder && settings.skip_percent > 0.0 && ink_percent(side) < settings.skip_percent)
        return SideVerdict::skip;
    return SideVerdict::deliver;
}

}  // namespace velmo::cleanup
