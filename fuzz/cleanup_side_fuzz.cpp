// A side of any shape through the document clean-up, every step asked:
// nothing may crash, overflow or read past the side (the sanitizers see to
// that); what comes back is a well-formed side; a side of one level all
// over, where there is nothing to find, comes back as it was.
// Input: width and height (16-bit little-endian each), then a byte of
// flags (bit 0: colour, bit 1: deskew, 2: crop, 3: upright, 4: from the
// feeder, 5: a black/white page), a byte of despeckle size (mod 10), a
// byte of resolution (x 10 dpi) and a byte of skip percentage; the rest
// are the pixels, repeated as often as the side needs.
// Seeds: one line, one pixel wide, a very wide strip, a small text-like page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "backend/cleanup/page_cleanup.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "cleanup_side_fuzz: %s\n", what);
    std::abort();
}

// Large enough for odd shapes (a strip 60 000 pixels long), small enough
// that every input runs in milliseconds.
constexpr size_t most_pixels = size_t{1} << 18;
constexpr size_t header_bytes = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < header_bytes + 1) return 0;
    using namespace velmo::cleanup;
    SideImage side;
    side.width = data[0] | uint32_t{data[1]} << 8;
    side.height = data[2] | uint32_t{data[3]} << 8;
    const uint8_t flags = data[4];
    side.channels = flags & 1 ? 3 : 1;
    side.dpi = uint32_t{data[6]} * 10;
    side.bw_threshold = flags & 32 ? 128 : -1;
    const size_t count = size_t{side.width} * side.height * side.channels;
    if (count > most_pixels * 3) return 0;
    side.bytes.resize(count);
    const uint8_t* pixels = data + header_bytes;
    const size_t pixel_bytes = size - header_bytes;
    bool one_level = true;
    for (size_t i = 0; i < count; ++i) {
        side.bytes[i] = pixels[i % pixel_bytes];
        one_level = one_level && side.bytes[i] == pixels[0];
    }

    CleanupSettings settings;
    settings.deskew = flags & 2;
    settings.crop = flags & 4;
    settings.rotate = flags & 8;
    settings.despeck = data[5] % 10;
    settings.skip_percent = data[7] % 101;
    const SideImage before = side;
    clean_side(side, settings, flags & 16);

    if (side.channels != before.channels || side.dpi != before.dpi) fail("format changed");
    if (side.bytes.size() != size_t{side.width} * side.height * side.channels) {
        fail("buffer does not match the side's size");
    }
    if (side.width > before.width + before.height || side.height > before.width + before.height) {
        fail("side grew");
    }
    if (one_level && (side.width != before.width || side.height != before.height ||
                      side.bytes != before.bytes)) {
        fail("a side with nothing on it changed");
    }
    return 0;
}
