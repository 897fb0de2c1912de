// velmo-expected-page: what a correct driver delivers for a flatbed scan of
// the virtual scanner's chart, computed line by line from the chart and the
// installed tables through the per-row stages, without rings or threads.
//
//   velmo-expected-page MODE RESOLUTION TL_X TL_Y BR_X BR_Y PAGE DATA_DIR
//
// MODE is 0 black/white, 1 grey, 2 colour; lengths in millimetres; PAGE the
// scanner's page number. Prints "pixels lines bytes_per_line add_pixel
// exact\n" (add_pixel of the device line), then,
// when exact is 1, the image bytes. Unscaled pages and grey or colour pages
// at a lower resolution are exact; for the others only the size is given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/core/handle.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/page_tables.h"
#include "backend/imaging/scaling.h"
#include "backend/imaging/shared_tables.h"
#include "backend/protocol/parameter_block.h"
#include "backend/protocol/scan_geometry.h"
#include "tools/virtual-scanner/core/test_chart.h"

namespace {

using namespace velmo;

SANE_Fixed fixed_mm(const char* text) {
    return static_cast<SANE_Fixed>(std::strtod(text, nullptr) * 65536.0);
}

class ExpectedPage {
  public:
    ExpectedPage(SaneLayerDevice& handle, uint32_t page) : h_(handle), page_(page) {
        raw_.resize(std::size_t{h_.scan.page.plan.dev_params.WidthPixels} *
                        h_.scan.page.plan.dev_pixel_bytes +
                    16);
        line_.resize(h_.scan.page.plan.bytes_per_row + 16);
    }

    // One device line of the chart, as the scanner sends it.
    uint8_t* device_line(uint32_t y) {
        vscan::chart_line(page_, h_.scan.page.plan.dev_params.XPosition,
                          h_.scan.page.plan.dev_params.YPosition + y,
                          h_.scan.page.plan.dev_params.WidthPixels,
                          h_.scan.page.plan.dev_pixel_bytes, raw_.data());
        return raw_.data();
    }

    void emit(const uint8_t* line) {
        std::fwrite(line, 1, h_.scan.page.plan.bytes_per_row, stdout);
    }

    void unscaled() {
        const uint32_t pixels = h_.scan.page.plan.dev_params.WidthPixels;
        const int add_width = static_cast<int>(static_cast<float>(h_.scan.page.plan.add_pixel) *
                                               h_.scan.page.plan.out_pixel_bytes);
        for (uint32_t y = 0; y < h_.scan.page.plan.scanparams.Lines; ++y) {
            uint8_t* raw = device_line(y);
            std::memset(line_.data(), 0, line_.size());
            if (h_.scan.page.plan.to_bw != 0) {
                GrayToBW(raw, line_.data(), h_.scan.page.plan.scanparams.WidthPixels,
                         h_.scan.page.plan.add_pixel, h_.scan.bw_threshold);
            } else {
                correct_row(h_.scan.page.plan.page_tables, h_.scan.page.plan.dev_pixel_bytes, raw,
                            pixels);
                if (add_width < 0) {
                    AddPixels(raw, line_.data(), h_.scan.page.plan.bytes_per_row, add_width,
                              static_cast<int>(h_.scan.page.plan.dev_pixel_bytes));
                } else {
                    std::memcpy(line_.data(), raw, h_.scan.page.plan.bytes_per_row);
                }
            }
            emit(line_.data());
        }
    }

    // Lines are dropped where delete_this_line says, columns by the delete
    // table; the kept columns are corrected.
    void downscaled() {
        ScaleTables tables;
        FillDeleteTable(tables, row_geometry(h_));
        const uint32_t row_bytes =
            h_.scan.page.plan.dev_params.WidthPixels * h_.scan.page.plan.dev_pixel_bytes;
        const uint32_t drop =
            h_.scan.page.plan.dev_params.WidthPixels - h_.scan.page.plan.scanparams.WidthPixels;
        int32_t to_drop = static_cast<int32_t>(h_.scan.page.plan.dev_params.Lines -
                                               h_.scan.page.plan.scanparams.Lines);
        uint32_t made = 0;
        for (uint32_t k = 0;
             k < h_.scan.page.plan.dev_params.Lines && made < h_.scan.page.plan.scanparams.Lines;
             ++k) {
            if (to_drop != 0 &&
                delete_this_line(tables, static_cast<int>(k + 1), h_.scan.page.plan.y_zoom) == 1) {
                --to_drop;
                continue;
            }
            uint8_t* raw = device_line(k);
            scaleDOWN_a_row(tables, h_.scan.page.plan.page_tables, h_.scan.bw_threshold, raw,
                            row_bytes, drop, h_.scan.page.plan.dev_pixel_bytes);
            emit(raw);
            ++made;
        }
    }

  private:
    SaneLayerDevice& h_;
    uint32_t page_;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> line_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: velmo-expected-page MODE RES TL_X TL_Y BR_X BR_Y PAGE DIR\n");
        return 2;
    }
    SaneLayerDevice h;
    h.val[OPT_MODE].w = std::atoi(argv[1]);
    h.val[OPT_RESOLUTION].w = std::atoi(argv[2]);
    h.val[OPT_SOURCE].w = 0;
    h.val[OPT_TL_X].f = fixed_mm(argv[3]);
    h.val[OPT_TL_Y].f = fixed_mm(argv[4]);
    h.val[OPT_BR_X].f = fixed_mm(argv[5]);
    h.val[OPT_BR_Y].f = fixed_mm(argv[6]);
    h.val[OPT_ORIENTATION].w = 0;
    yvSetParameters(&h);
    fit_device_geometry(&h);

    const std::string dir = argv[8];
    h.scan.page.plan.page_tables =
        h.scan.page.plan.dev_pixel_bytes == 3
            ? colour_page_tables(
                  shared_color_match("CMADFCRF-ulmar.bmp", (dir + "/CMADFCRF-ulmar.bmp").c_str()),
                  ToneCurve{})
            : grey_page_tables(
                  shared_gamma_table("GAMATABLE-ulmar.txt", (dir + "/GAMATABLE-ulmar.txt").c_str()),
                  ToneCurve{});

    const bool exact =
        h.scan.page.plan.scale_type == SCALE_NONE ||
        (h.scan.page.plan.scale_type == SCALE_DOWNSCALE && h.scan.page.plan.to_bw == 0);
    std::printf("%u %u %u %d %d\n", h.scan.page.plan.scanparams.WidthPixels,
                h.scan.page.plan.scanparams.Lines, h.scan.page.plan.bytes_per_row,
                h.scan.page.plan.add_pixel, exact ? 1 : 0);
    if (!exact) return 0;
    ExpectedPage page(h, static_cast<uint32_t>(std::atoi(argv[7])));
    if (h.scan.page.plan.scale_type == SCALE_NONE) {
        page.unscaled();
    } else {
        page.downscaled();
    }
    return 0;
}
