// Document images the scanner serves in place of the test chart: one file,
// or the files of a directory in name order, which are the feeder's pages
// (a duplex sheet's front, then its back). Each page is the image scaled
// to the area the host scans, at the resolution it scans.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // Reads FILE, or every file of the directory FILE in name order.
    static std::optional<std::string> load(const std::string& path,
                                           std::shared_ptr<const PageImages>* out);
    explicit PageImages(std::vector<RgbImage> pages) : pages_(std::move(pages)) {}

    // Device line `line` of a page `lines` lines high and `width` pixels
    // wide, with channels bytes a pixel (1 grey, 3 RGB): the page's image
    // (page numbers past the last image start again at the first) scaled
    // to that size.
    void line(uint32_t page, uint32_t line, uint32_t lines, uint32_t width, uint32_t channels,
              uint8_t* out) const;

  private:
    std::vector<RgbImage> pages_;
};

}  // namespace velmo::vscan
