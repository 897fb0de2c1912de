#include "tools/virtual-scanner/core/page_image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmo::vscan {

namespace {

// The next header field of a PNM file, past whitespace and comments.
bool pnm_field(std::istream& in, uint32_t* value) {
    int c = in.get();
    while (c == '#' || std::isspace(c)) {
        if (c == '#')
            while (c != '\n' && c != EOF) c = in.get();
        c = in.get();
    }
    if (!std::isdigit(c)) return false;
    uint64_t v = 0;
    while (std::isdigit(c) && v < 1000000) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        c = in.get();
    }
    *value = static_cast<uint32_t>(v);
    return std::isspace(c) != 0;  // one whitespace byte ends the header
}

std::optional<std::string> read_pnm(const std::string& path, RgbImage* out) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    const bool grey = magic[0] == 'P' && magic[1] == '5';
    if (!grey && !(magic[0] == 'P' && magic[1] == '6')) return path + ": not a PNM or PNG file";
    uint32_t max = 0;
    if (!pnm_field(in, &out->width) || !pnm_field(in, &out->height) || !pnm_field(in, &max) ||
        max != 255 || out->width == 0 || out->height == 0)
        return path + ": not an 8-bit binary PNM file";
    const std::size_t pixels = std::size_t{out->width} * out->height;
    std::vector<uint8_t> data(pixels * (grey ? 1 : 3));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!in) return path + ": the image data is short";
    if (!grey) {
        out->rgb = std::move(data);
        return std::nullopt;
    }
    out->rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
        std::fill_n(out->rgb.begin() + static_cast<std::ptrdiff_t>(3 * i), 3, data[i]);
    return std::nullopt;
}

std::optional<std::string> read_png(const std::string& path, RgbImage* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return path + ": " + image.message;
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) {
        std::string error = path + ": " + image.message;
        png_image_free(&image);
        return error;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_image(const std::string& path, RgbImage* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": cannot be read";
    char signature[8] = {};
    in.read(signature, sizeof signature);
    return png_sig_cmp(reinterpret_cast<png_const_bytep>(signature), 0, sizeof signature) == 0
               ? read_png(path, out)
               : read_pnm(path, out);
}

std::optional<std::string> PageImages::load(const std::string& path,
                                            std::shared_ptr<const PageImages>* out) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        for (const auto& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        if (files.empty()) return path + ": no image files";
    } else {
        files.push_back(path);
    }
    std::vector<RgbImage> pages(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (auto failure = read_image(files[i], &pages[i])) return failure;
    *out = std::make_shared<const PageImages>(std::move(pages));
    return std::nullopt;
}

// Nearest pixel: every scanned pixel takes the image pixel under its centre.
void PageImages::line(uint32_t page, uint32_t line, uint32_t lines, uint32_t width,
                      uint32_t channels, uint8_t* out) const {
    const RgbImage& image = pages_[page % pages_.size()];
    const uint64_t y = (uint64_t{line} * 2 + 1) * image.height / (uint64_t{lines} * 2);
    const uint8_t* row = image.rgb.data() + y * image.width * 3;
    for (uint32_t x = 0; x < width; ++x) {
        const uint64_t column = (uint64_t{x} * 2 + 1) * image.width / (uint64_t{width} * 2);
        const uint8_t* pixel = row + column * 3;
        if (channels == 3) {
            std::copy_n(pixel, 3, out + 3 * x);
        } else {
            out[x] = static_cast<uint8_t>(
                (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2] + 500u) / 1000u);
        }
    }
}

}  // namespace velmo::vscan
