// Option settings, then the computations a scan start and a parameter query
// make of them: the requested image, the device scan and its validation
// (yvSetParameters, yvJudgeScanParameters) and sane_get_parameters. Each
// must refuse or serve; nothing may overflow, divide by zero or convert a
// value that does not fit (the sanitizers see to that), and what is served
// must be a scan the device can make and the size the front end is told.
// Values go in through SetValue, the only way a front end sets them, so
// what reaches the computations is what a front end can make.
// Input: one byte (bits 0-1: the scanner's paper paths), then records of 5
// bytes: option number, a 32-bit little-endian value (for list options:
// which entry, or a string that is none).
// Seeds: the default Letter page, Legal from the feeder, inverted and
// outsized areas, every resolution.
#include <sane/sane.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/core/handle.h"
#include "backend/device/transport_binding.h"
#include "backend/options/options.h"
#include "backend/protocol/scan_geometry.h"
#include "backend/sane/entry_points.h"
#include "transport/common/scanner_info.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "geometry_fuzz: %s\n", what);
    std::abort();
}

uint8_t g_source_bits = 0;
int fake_status_port(int32_t, unsigned char* record) noexcept {
    record[velmo::info_offset::kSourceBits] = g_source_bits;
    return 0;
}

int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

void set_option(velmo::SaneLayerDevice& handle, int option, int32_t value) {
    const SANE_Option_Descriptor& d = handle.opt[option];
    if (d.type == SANE_TYPE_STRING) {
        char text[64] = "no such entry";
        if (d.constraint_type == SANE_CONSTRAINT_STRING_LIST && value >= 0) {
            int count = 0;
            while (d.constraint.string_list[count] != nullptr) ++count;
            if (value < count * 2)
                std::snprintf(text, sizeof text, "%s", d.constraint.string_list[value % count]);
        }
        velmo::SetValue(&handle, option, text, nullptr);
    } else if (d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED || d.type == SANE_TYPE_BOOL) {
        SANE_Word word = value;
        velmo::SetValue(&handle, option, &word, nullptr);
    }
}

// A scan the device is asked to make: native resolution, lines that exist.
void check_device_scan(const velmo::SaneLayerDevice& h) {
    const velmo::ScanParams& d = h.scan.page.plan.dev_params;
    const velmo::ScanParams& s = h.scan.page.plan.scanparams;
    if (d.XResolution != 300 && d.XResolution != 600) fail("device resolution not native");
    if (s.WidthPixels == 0 || s.Lines == 0 || d.WidthPixels == 0 || d.Lines == 0)
        fail("an empty scan served");
    if (!std::isfinite(h.scan.page.plan.x_zoom) || h.scan.page.plan.x_zoom <= 0 ||
        h.scan.page.plan.x_zoom > 2)
        fail("zoom out of range");
    // The device area stays on the glass or the feeder path (8.5 x 14 inches).
    if (d.XPosition + uint64_t{d.WidthPixels} > d.XResolution * 85 / 10 + 2)
        fail("device area wider than the path");
    if (d.YPosition + uint64_t{d.Lines} > d.YResolution * 14 + 2)
        fail("device area longer than the path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const uint8_t paths[] = {0, velmo::kSourceAdf, velmo::kSourceArdf,
                                    velmo::kSourceAdf | velmo::kSourceArdf};
    g_source_bits = paths[data[0] & 3];
    velmo::g_transport_ops[velmo::kLinkUsb].LGetStatusFromSpecialPort = fake_status_port;

    velmo::SaneLayerDevice handle;
    handle.link_layer_dev = &handle.link_record;
    velmo::initOptions(&handle);
    for (std::size_t at = 1; at + 5 <= size; at += 5) {
        const int option = data[at] % velmo::kOptionCount;
        if (option == velmo::OPT_NUM_OPTS) continue;
        set_option(handle, option, le32(data + at + 1));
    }

    SANE_Parameters before{};
    before.lines = -7;
    SANE_Parameters told = before;
    const bool query_ok = sane_velmo_get_parameters(&handle, &told) == SANE_STATUS_GOOD;
    if (query_ok) {
        if (told.pixels_per_line < 0 || told.lines < 0 || told.bytes_per_line < 0)
            fail("negative parameters");
        const int64_t samples = told.format == SANE_FRAME_RGB ? 3 : 1;
        if (told.bytes_per_line < (int64_t{told.pixels_per_line} * told.depth * samples + 7) / 8)
            fail("lines shorter than their pixels");
    } else if (std::memcmp(&told, &before, sizeof told) != 0) {
        fail("a refused query changed the caller's record");
    }

    velmo::yvSetParameters(&handle);
    if (velmo::yvJudgeScanParameters(&handle) == SANE_STATUS_GOOD) {
        check_device_scan(handle);
        // A scan that starts has a page size, and it is the size the
        // front end receives.
        if (!query_ok) fail("a scan starts whose parameters are refused");
        const bool landscape = handle.val[velmo::OPT_ORIENTATION].w == 1;
        const velmo::ScanParams& s = handle.scan.page.plan.scanparams;
        if (static_cast<uint32_t>(told.pixels_per_line) != (landscape ? s.Lines : s.WidthPixels) ||
            static_cast<uint32_t>(told.lines) != (landscape ? s.WidthPixels : s.Lines))
            fail("the size told differs from the scan");
    }
    return 0;
}
