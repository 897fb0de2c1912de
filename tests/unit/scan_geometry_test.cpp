// The scan geometry from option values to the block the scanner receives:
// requested image, native resolution, the fit to the mechanism, and the
// limits of the scan area.
#include "backend/protocol/scan_geometry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "backend/core/handle.h"
#include "backend/protocol/parameter_block.h"
#include "tests/unit/log_capture.h"

namespace {

using velmo::SaneLayerDevice;
using velmo::ScanParams;

// 215.9 x 65536 is 14149222.4, cut to a whole raw unit. The cases also use it as the glass's
// width: 3 raw units more and the area is refused.
constexpr SANE_Fixed kLetterW = 14149222;  // 215.9 mm
constexpr SANE_Fixed kLetterL = 18310758;  // 279.4 mm
// The cases probe this limit closely: 2 raw units past it still pass and 3 do not, a tolerance of
// some 0.00003 mm.
constexpr SANE_Fixed kGlassL = 19464336;   // 297.0022 mm
constexpr SANE_Fixed kMm = 65536;

// One set of options with the judgement it must get and, for an accepted area, the geometry that
// follows. The defaults let a refused case stop after its message, and let other tests give the
// options alone for set_options.
struct OptionCase {
    const char* name;
    // Source 0 is the glass, 1 and 2 are the feeder; mode 0 is black/white, 1 grey and 2 colour.
    int source, mode, dpi;
    SANE_Fixed tlx, tly, brx, bry;
    SANE_Status judged = SANE_STATUS_GOOD;
    // Each row of kOptionCases has to fill this despite the default: the test compares it with a
    // std::string, which must not meet a null pointer.
    const char* message = nullptr;  // the judgement's last log line
    // Filled only for accepted areas:
    uint32_t width = 0, lines = 0, device_dpi = 0, device_width = 0, device_lines = 0;
    // Device width after the fit less the width before it, in device pixels. At 400 dpi, 3399 /
    // 1.3333 is 2549.25, taken as 2550; the fit makes it 2548, hence -2.
    int32_t add_pixel = 0;
    // Whole bytes of one requested row: 849 pixels take 2547 bytes in colour and 107 in
    // black/white, where 849 / 8 = 106.125 is rounded up. The scale goes from device to request,
    // so 400 dpi out of a 300 dpi scan is kUp.
    uint32_t bytes_per_row = 0, scale_type = 0;
};

// A case's name as a test name: letters and digits, the rest as '_'.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& param_info) {
    // GoogleTest wants parameter names unique within a suite, so two cases whose names differ only
    // in punctuation would clash.
    std::string name;
    // The cast is needed because std::isalnum is undefined for a negative char.
    for (const char* c = param_info.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Writes the value cells directly, not through sane_velmo_control_option, so that values such as
// 50 dpi or inverted corners reach the judgement.
void set_options(SaneLayerDevice& device, const OptionCase& c) {
    device.val[velmo::OPT_SOURCE].w = c.source;
    device.val[velmo::OPT_MODE].w = c.mode;
    device.val[velmo::OPT_RESOLUTION].w = c.dpi;
    device.val[velmo::OPT_TL_X].w = c.tlx;
    device.val[velmo::OPT_TL_Y].w = c.tly;
    device.val[velmo::OPT_BR_X].w = c.brx;
    device.val[velmo::OPT_BR_Y].w = c.bry;
}

constexpr SANE_Status kGood = SANE_STATUS_GOOD;
constexpr SANE_Status kInval = SANE_STATUS_INVAL;
constexpr uint32_t kDown = velmo::SCALE_DOWNSCALE, kUp = velmo::SCALE_UPSCALE,
                   kNone = velmo::SCALE_NONE;
// The three refusals below share SANE_STATUS_INVAL, so only these texts show which check struck.
// They must match the log to the letter, newline included.
constexpr char kOk[] = "Parameters setting are OK\n";
constexpr char kBadCorner[] = "Invalid tlx, brx or tly,brx!\n";
constexpr char kBadSize[] = "Invalid width or height!\n";
constexpr char kBadDpi[] = "Invalid resolution!\n";

// The fixed-point corners of US Letter lie just below 215.9 and 279.4 mm, so
// the pixel counts truncate to 849 and 1099 at 100 dpi.
const OptionCase kOptionCases[] = {
    {"letter 100 dpi colour", 0, 2, 100, 0, 0, kLetterW, kLetterL, kGood, kOk, 849, 1099, 300, 2548,
     3297, 1, 2547, kDown},
    {"letter 400 dpi grey", 0, 1, 400, 0, 0, kLetterW, kLetterL, kGood, kOk, 3399, 4399, 300, 2548,
     3300, -2, 3399, kUp},
    {"letter 500 dpi grey", 0, 1, 500, 0, 0, kLetterW, kLetterL, kGood, kOk, 4249, 5499, 600, 5100,
     6599, 1, 4249, kDown},
    {"letter 600 dpi full width", 0, 1, 600, 0, 0, kLetterW, kLetterL, kGood, kOk, 5099, 6599, 600,
     5100, 6599, 1, 5099, kNone},
    {"letter 100 dpi black/white", 0, 0, 100, 0, 0, kLetterW, kLetterL, kGood, kOk, 849, 1099, 300,
     2548, 3297, 1, 107, kDown},
    {"100 to 200 mm across the glass", 0, 1, 300, 100 * kMm, 0, 200 * kMm, 100 * kMm, kGood, kOk,
     1181, 1181, 300, 1184, 1181, 3, 1181, kNone},
    {"glass length plus 2 raw units", 0, 1, 300, 0, 0, kLetterW, kGlassL + 2, kGood, kOk, 2549,
     3507, 300, 2548, 3507, -1, 2549, kNone},
    {"glass length plus 3 raw units", 0, 1, 300, 0, 0, kLetterW, kGlassL + 3, kInval, kBadCorner},
    {"past the glass's width", 0, 1, 300, 0, 0, kLetterW + 3, kLetterL, kInval, kBadCorner},
    {"top-left past the glass", 0, 1, 300, kLetterW + 3, 0, kLetterW + 4, kLetterL, kInval,
     kBadCorner},
    {"the smallest area less 2 raw units", 0, 1, 300, 0, 0, 499382, 499382, kGood, kOk, 89, 89, 300,
     92, 89, 3, 89, kNone},
    {"the smallest area less 3 raw units", 0, 1, 300, 0, 0, 499381, 499384, kInval, kBadSize},
    {"7 mm wide", 0, 1, 300, 0, 0, 7 * kMm, kLetterL, kInval, kBadSize},
    {"zero width", 0, 1, 300, 50 * kMm, 0, 50 * kMm, kLetterL, kInval, kBadSize},
    {"inverted corners", 0, 1, 300, 100 * kMm, 0, 50 * kMm, kLetterL, kInval, kBadSize},
    {"negative top-left", 0, 1, 300, -kMm, 0, 100 * kMm, kLetterL, kInval, kBadSize},
    {"feeder 139 mm wide", 1, 1, 300, 0, 0, 139 * kMm, kLetterL, kInval, kBadSize},
    {"feeder letter, centred", 1, 1, 300, 0, 0, kLetterW, kLetterL, kGood, kOk, 2549, 3299, 300,
     2548, 3299, -1, 2549, kNone},
    {"feeder 14 inches plus 2 raw units", 2, 1, 300, 0, 0, kLetterW, 23304603, kGood, kOk, 2549,
     4200, 300, 2548, 4200, -1, 2549, kNone},
    {"resolution 50", 0, 1, 50, 0, 0, kLetterW, kLetterL, kInval, kBadDpi},
    {"resolution 700", 0, 1, 700, 0, 0, kLetterW, kLetterL, kInval, kBadDpi},
};

class FromOptions : public testing::TestWithParam<OptionCase> {};

// The calls build on one another: yvSetParameters fills the plan, the judgement accepts or
// refuses, and fit_device_geometry then adjusts dev_params in place. Letter at 100 dpi asks for
// 849 pixels, which are 2547 at 300 dpi and 2548 after the fit, with add_pixel 1.
TEST_P(FromOptions, GivesTheRequestedAndTheDeviceScan) {
    const OptionCase& c = GetParam();
    SaneLayerDevice device;
    set_options(device, c);
    // Captures both calls below; back() picks the judgement's line because that call comes last.
    velmo::test::LogCapture log;
    velmo::yvSetParameters(&device);
    EXPECT_EQ(velmo::yvJudgeScanParameters(&device), c.judged);
    EXPECT_EQ(log.messages().back(), c.message);
    if (c.judged != SANE_STATUS_GOOD) return;

    const ScanParams& p = device.scan.page.plan.scanparams;
    EXPECT_EQ(p.WidthPixels, c.width);
    EXPECT_EQ(p.Lines, c.lines);
    EXPECT_EQ(p.XResolution, static_cast<uint32_t>(c.dpi));
    velmo::fit_device_geometry(&device);
    const ScanParams& dev = device.scan.page.plan.dev_params;
    EXPECT_EQ(dev.XResolution, c.device_dpi);
    EXPECT_EQ(dev.YResolution, c.device_dpi);
    EXPECT_EQ(dev.WidthPixels, c.device_width);
    EXPECT_EQ(dev.Lines, c.device_lines);
    EXPECT_EQ(device.scan.page.plan.add_pixel, c.add_pixel);
    EXPECT_EQ(device.scan.page.plan.bytes_per_row, c.bytes_per_row);
    EXPECT_EQ(device.scan.page.plan.scale_type, c.scale_type);
    // One resolution option serves both axes, so the two zooms must agree.
    EXPECT_EQ(device.scan.page.plan.x_zoom, device.scan.page.plan.y_zoom);
}

INSTANTIATE_TEST_SUITE_P(Areas, FromOptions, testing::ValuesIn(kOptionCases),
                         case_name<OptionCase>);

TEST(FromOptions, ZoomsAreTheResolutionOverTheNativeOne) {
    struct Row {
        int dpi;
        // Compared exactly, so each literal has to be the float nearest to its quotient: 100 /
        // 300, 400 / 300, 500 / 600, and 1 where the scanner has the requested resolution itself.
        float zoom;
    };
    for (Row row : {Row{100, 0.33333334f}, Row{400, 1.3333334f}, Row{500, 0.8333333f},
                    Row{300, 1.0f}, Row{600, 1.0f}}) {
        SaneLayerDevice device;
        set_options(device, {"", 0, 2, row.dpi, 0, 0, kLetterW, kLetterL});
        velmo::yvSetParameters(&device);
        EXPECT_EQ(device.scan.page.plan.x_zoom, row.zoom) << row.dpi;
    }
}

// Black/white is the odd row: the request is for 1 bit, the device scans 8-bit grey, and to_bw
// marks the reduction still to be made. Grey and colour keep one depth from device to output.
TEST(FromOptions, PixelFormatsFollowTheMode) {
    struct Row {
        int mode, source;
        uint8_t paper, data_type, bits, dev_data_type, dev_bits;
        uint32_t dev_pixel_bytes, to_bw, out_bits;
        // Output bits over 8. The 0.125 of black/white is exact in binary, so EXPECT_EQ can
        // compare it.
        float out_pixel_bytes;
    };
    for (Row row :
         {Row{0, 0, 1, 0, 1, 1, 8, 1, 1, 1, 0.125f}, Row{1, 1, 2, 1, 8, 1, 8, 1, 0, 8, 1.0f},
          Row{2, 2, 3, 2, 24, 2, 24, 3, 0, 24, 3.0f}, Row{2, 3, 3, 2, 24, 2, 24, 3, 0, 24, 3.0f}}) {
        SaneLayerDevice device;
        set_options(device, {"", row.source, row.mode, 300, 0, 0, kLetterW, kLetterL});
        velmo::yvSetParameters(&device);
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " source " << row.source);
        EXPECT_EQ(device.scan.page.plan.scanparams.PaperSource, row.paper);
        EXPECT_EQ(device.scan.page.plan.scanparams.ScanMode, 1);
        EXPECT_EQ(device.scan.page.plan.scanparams.RGBSequence, 1);
        EXPECT_EQ(device.scan.page.plan.scanparams.DataType, row.data_type);
        EXPECT_EQ(device.scan.page.plan.scanparams.BitsPerPixel, row.bits);
        EXPECT_EQ(device.scan.page.plan.dev_params.DataType, row.dev_data_type);
        EXPECT_EQ(device.scan.page.plan.dev_params.BitsPerPixel, row.dev_bits);
        EXPECT_EQ(device.scan.page.plan.dev_pixel_bytes, row.dev_pixel_bytes);
        EXPECT_EQ(device.scan.page.plan.to_bw, row.to_bw);
        EXPECT_EQ(device.scan.page.plan.out_bits_per_pixel, row.out_bits);
        EXPECT_EQ(device.scan.page.plan.out_pixel_bytes, row.out_pixel_bytes);
    }
}

TEST(ChooseDpi, TakesTheNearestNativeResolutionAndTheLaterOnATie) {
    for (uint32_t dpi : {100u, 150u, 200u, 300u, 400u}) EXPECT_EQ(velmo::chooseDPI(dpi, 1), 300u);
    // 450 lies 150 from both 300 and 600 and must go to 600, whereas 400 in the loop above is 100
    // from 300 and 200 from 600.
    for (uint32_t dpi : {450u, 500u, 600u}) EXPECT_EQ(velmo::chooseDPI(dpi, 2), 600u);
    EXPECT_EQ(velmo::chooseDPI(600, 0), 300u);  // no entry serves the type: the first counts
}

// The device geometry as the scanner's mechanism takes it.
struct FitCase {
    const char* name;
    uint8_t paper;
    uint32_t dpi, width, x, lines, y;
    // There is no fitted y, since the fit must leave YPosition as given even when it cuts the
    // lines.
    uint32_t fitted_width, fitted_x, fitted_lines;
    int32_t add_pixel;
    const char* warning;  // expected among the messages, or null for none
};

// An area at x = 2000 loses 4 pixels at a time until 2000 + 548 lies within 2550. From y = 100 the
// glass leaves 3508 - 100 = 3408 lines. A feeder area at x = 0 is centred, (2550 - 2000) / 2 =
// 275, while one with an offset keeps it. The feeder's 14 inches are 4200 lines at 300 dpi and
// 8400 at 600.
const FitCase kFitCases[] = {
    {"width to a multiple of 4", 1, 300, 2547, 0, 3297, 0, 2548, 0, 3297, 1, nullptr},
    {"full width at 600 dpi", 1, 600, 5099, 0, 6599, 0, 5100, 0, 6599, 1, nullptr},
    {"left edge 6 becomes 8 and then 0", 1, 300, 1000, 6, 100, 0, 1000, 0, 100, 0, nullptr},
    {"left edge 9 becomes 12", 1, 300, 1000, 9, 100, 0, 1000, 12, 100, 0, nullptr},
    {"too wide an area shrinks by 4", 1, 300, 1000, 2000, 100, 0, 548, 2000, 100, -452,
     "caculat2 widthpixels==548,x=2000,max_x=2550\n"},
    {"glass length cut", 1, 300, 100, 0, 3500, 100, 100, 0, 3408, 0, "proper error code?\n"},
    {"glass length at 600 dpi", 1, 600, 100, 0, 8000, 0, 100, 0, 7016, 0, "proper error code?\n"},
    {"feeder area centred", 2, 300, 2000, 0, 100, 0, 2000, 275, 100, 0, nullptr},
    {"feeder area with an offset", 3, 300, 2000, 100, 100, 0, 2000, 100, 100, 0, nullptr},
    {"feeder too wide", 2, 600, 5200, 0, 100, 0, 5100, 0, 100, -100, nullptr},
    {"feeder length cut", 2, 300, 100, 0, 4300, 0, 100, 1225, 4200, 0, "proper error code\n"},
    {"feeder length at 600 dpi", 3, 600, 100, 0, 9000, 0, 100, 2500, 8400, 0,
     "proper error code\n"},
};

class Fit : public testing::TestWithParam<FitCase> {};

TEST_P(Fit, AdjustsTheDeviceGeometry) {
    const FitCase& c = GetParam();
    SaneLayerDevice device;
    // The aggregate takes lines before x and y, whereas FitCase lists width, x, lines, y; mind the
    // order when adding a field.
    device.scan.page.plan.dev_params = {c.paper, 1,   1,   c.dpi, c.dpi, c.width,
                                        c.lines, c.x, c.y, 8,     1};
    // With the request equal to the device geometry and a zoom of 1, no scaling plays a part and
    // each change comes from the fit to the mechanism.
    device.scan.page.plan.scanparams = device.scan.page.plan.dev_params;
    device.scan.page.plan.x_zoom = device.scan.page.plan.y_zoom = 1.0f;
    device.scan.page.plan.out_pixel_bytes = 1.0f;
    velmo::test::LogCapture log;
    velmo::fit_device_geometry(&device);
    EXPECT_EQ(device.scan.page.plan.dev_params.WidthPixels, c.fitted_width);
    EXPECT_EQ(device.scan.page.plan.dev_params.XPosition, c.fitted_x);
    EXPECT_EQ(device.scan.page.plan.dev_params.Lines, c.fitted_lines);
    EXPECT_EQ(device.scan.page.plan.dev_params.YPosition, c.y);
    EXPECT_EQ(device.scan.page.plan.add_pixel, c.add_pixel);
    if (c.warning != nullptr) {
        EXPECT_TRUE(log.contains(c.warning)) << c.warning;
    }
}

INSTANTIATE_TEST_SUITE_P(Mechanism, Fit, testing::ValuesIn(kFitCases), case_name<FitCase>);

TEST(MinimumSizes, AreReportedInInches) {
    float width = 0, height = 0;
    GetMinSizeOfFB(&width, &height);
    // 0.3 inch is 7.62 mm or 499384 raw units, the size from which the smallest-area cases above
    // take 2 and 3 units.
    EXPECT_EQ(width, 0.3f);
    EXPECT_EQ(height, 0.3f);
    GetMinSizeOfADF(&width, &height);
    // 5.5 inches are 139.7 mm, so the feeder case of 139 mm falls short of it.
    EXPECT_EQ(width, 5.5f);
    EXPECT_EQ(height, 5.5f);
}

}  // namespace
