/*
 * Checks a parameter block against the scanner's sources and page sizes, and describes it for the
 * log. check_scan_params returns the first reason it finds, and its order matters: the resolution
 * is settled before the area limits are computed from it.
 */
#include "tools/virtual-scanner/core/param_check.h"

#include "tools/virtual-scanner/core/wire_log.h"
#include "transport/common/scanner_info.h"

namespace velmo::vscan {

namespace {

// The glass and the feeder path are 8.5 inches wide; the glass is 11.693
// inches long, a feeder page at most 14.
uint32_t max_width(uint32_t dpi) {
    // 17 / 2 stands for 8.5 in whole numbers: 2550 pixels at 300 dpi, 5100 at 600.
    return dpi * 17 / 2;
}
uint32_t max_lines(uint32_t dpi, uint8_t source) {
    // The glass length is rounded to nearest: 3508 lines at 300 dpi, 7016 at 600. A feeder page
    // may have 4200 or 8400.
    return source == kPaperFlatbed ? static_cast<uint32_t>(dpi * 11.693 + 0.5) : dpi * 14;
}

}  // namespace

std::optional<std::string> check_scan_params(const ScanParams& p, uint8_t source_bits) {
    if (p.PaperSource < kPaperFlatbed || p.PaperSource > kPaperArdf) return "unknown paper source";
    // One-sided feeding works with either kind of feeder; the reversing source below needs its own
    // bit.
    if (p.PaperSource == kPaperAdf && (source_bits & (kSourceAdf | kSourceArdf)) == 0) {
        return "no document feeder";
    }
    if (p.PaperSource == kPaperArdf && (source_bits & kSourceArdf) == 0)
        return "no reversing feeder";
    if (p.DataType != kDataGrey && p.DataType != kDataColour) return "unsupported data type";
    if (p.BitsPerPixel != (p.DataType == kDataGrey ? 8 : 24))
        return "bits per pixel do not match data type";
    if (p.XResolution != p.YResolution || (p.XResolution != 300 && p.XResolution != 600)) {
        return "unsupported resolution";
    }
    if (p.WidthPixels == 0 || p.Lines == 0) return "empty area";
    // The sum is formed in 64 bits, so a huge position cannot wrap round and pass. At 300 dpi,
    // position 50 with width 2500 just fits.
    if (uint64_t{p.XPosition} + p.WidthPixels > max_width(p.XResolution))
        return "area wider than the glass";
    if (uint64_t{p.YPosition} + p.Lines > max_lines(p.YResolution, p.PaperSource)) {
        return "area longer than the page";
    }
    return std::nullopt;
}

// Everything but colour counts as one byte, which is right only for blocks that check_scan_params
// has accepted.
uint32_t device_pixel_bytes(const ScanParams& p) {
    return p.DataType == kDataColour ? 3 : 1;
}

std::string scan_params_json(const ScanParams& p) {
    return JsonLine()
        .number("PaperSource", p.PaperSource)
        .number("ScanMode", p.ScanMode)
        .number("DataType", p.DataType)
        .number("XResolution", p.XResolution)
        .number("YResolution", p.YResolution)
        .number("WidthPixels", p.WidthPixels)
        .number("Lines", p.Lines)
        .number("XPosition", p.XPosition)
        .number("YPosition", p.YPosition)
        .number("BitsPerPixel", p.BitsPerPixel)
        .number("RGBSequence", p.RGBSequence)
        .str();
}

}  // namespace velmo::vscan
