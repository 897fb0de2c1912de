// Document images the scanner serves in place of the test chart, as the
// sides of sheets: each side is given upright (as a reader holds it) and
// scaled to the area the host scans, at the resolution it scans; a side
// that leaves the feeder upside down is turned here, so the host gets it
// as the real scanner would send it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/virtual-scanner/core/page_side.h"

namespace velmo::vscan {

struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

// A binary PNM (P5 grey, P6 colour, 8-bit) or PNG file as RGB; the error
// text names the file.
std::optional<std::string> read_image(const std::string& path, RgbImage* out);

class PageImages {
  public:
    // The images of one sheet: indexes into the images, back kNoImage for
    // a sheet with nothing on its back (it scans white).
    static constexpr std::size_t kNoImage = SIZE_MAX;
    struct Sheet {
        std::size_t front = 0;
        std::size_t back = kNoImage;
    };

    // Reads FILE, whose image is every side of every sheet, or the
    // directory FILE: files named N-front.EXT and N-back.EXT are the sides
    // of sheet N (N from 1, sheets in the order of N); files all named
    // otherwise are, in name order, the front and back of sheet 1, then of
    // sheet 2, and so on. The error text names the file or directory.
    static std::optional<std::string> load(const std::string& path,
                                           std::shared_ptr<const PageImages>* out);
    PageImages(std::vector<RgbImage> images, std::vector<Sheet> sheets)
        : images_(std::move(images)), sheets_(std::move(sheets)) {}

    // Device line `line` of a page `lines` lines high and `width` pixels
    // wide, with channels bytes a pixel (1 grey, 3 RGB), of the image of
    // side: the feeder's sheet n (sheet numbers past the last sheet start
    // again at the first), or for the glass scan n the front of sheet n;
    // scaled to that size, and turned half round when the side leaves the
    // scanner upside down.
    void line(const PageSide& side, uint32_t line, uint32_t lines, uint32_t width,
              uint32_t channels, uint8_t* out) const;

  private:
    std::vector<RgbImage> images_;
    std::vector<Sheet> sheets_;
};

}  // namespace velmo::vscan
