/*
 * Loads PNM and PNG files into RGB memory, groups them into sheets with a front and a back, and
 * samples them as scan lines. PageImages::load collects the file names, pairs them by name or by
 * order, and decodes each through read_image, which picks the reader by signature. Sheets refer to
 * images by index, so the image list must keep the order of the name list. PageImages::line then
 * scales, turns and, if asked, greys one line at a time.
 */
#include "tools/virtual-scanner/core/page_image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>

namespace velmo::vscan {

namespace {

// The next header field of a PNM file, past whitespace and comments.
bool pnm_field(std::istream& in, uint32_t* value) {
    int c = in.get();
    while (c == '#' || std::isspace(c)) {
        // Skips to the end of the comment; the get below then fetches the first byte after the
        // newline. At end of file c is EOF, which is neither space nor digit, so the field fails.
        if (c == '#')
            while (c != '\n' && c != EOF) c = in.get();
        c = in.get();
    }
    if (!std::isdigit(c)) return false;
    uint64_t v = 0;
    // The bound ends the loop after a seventh significant digit, so v stays below 10000000 and
    // fits 32 bits. With "12345678" the 8 is left in c, is not whitespace, and the field is
    // refused.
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
    // The fields must be read in file order: width, height, maximum. Only 255 is taken, as the
    // code below reads one byte a sample and does not rescale it.
    if (!pnm_field(in, &out->width) || !pnm_field(in, &out->height) || !pnm_field(in, &max) ||
        max != 255 || out->width == 0 || out->height == 0)
        return path + ": not an 8-bit binary PNM file";
    const std::size_t pixels = std::size_t{out->width} * out->height;
    std::vector<uint8_t> data(pixels * (grey ? 1 : 3));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Reading fewer bytes than asked sets the fail state; bytes after the image are ignored.
    if (!in) return path + ": the image data is short";
    if (!grey) {
        out->rgb = std::move(data);
        return std::nullopt;
    }
    // Grey is widened to three equal bytes, since line() steps through each image at 3 bytes a
    // pixel.
    out->rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
        std::fill_n(out->rgb.begin() + static_cast<std::ptrdiff_t>(3 * i), 3, data[i]);
    return std::nullopt;
}

std::optional<std::string> read_png(const std::string& path, RgbImage* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return path + ": " + image.message;
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it. libpng
    // then converts whatever the file holds to 8-bit RGB.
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
    // The zeros matter for a file shorter than 8 bytes: the signature cannot match, and read_pnm
    // reports the file. Both readers open the path anew, so the bytes consumed here are not
    // missed.
    char signature[8] = {};
    in.read(signature, sizeof signature);
    return png_sig_cmp(reinterpret_cast<png_const_bytep>(signature), 0, sizeof signature) == 0
               ? read_png(path, out)
               : read_pnm(path, out);
}

namespace {

// The sheet and side a file name gives ("3-back.png": sheet 3, back), or
// nothing for a name of another form.
struct SideName {
    uint32_t sheet = 0;
    bool back = false;
};
std::optional<SideName> side_name(const std::string& file_name) {
    std::size_t digits = 0;
    // Six digits at most keep stoul in range. In "1234567-front.png" the rest begins with "7", so
    // the name does not match.
    while (digits < file_name.size() && digits < 6 &&
           std::isdigit(static_cast<unsigned char>(file_name[digits])))
        ++digits;
    if (digits == 0) return std::nullopt;
    std::string_view rest = std::string_view(file_name).substr(digits);
    SideName name;
    name.sheet = static_cast<uint32_t>(std::stoul(file_name.substr(0, digits)));
    if (rest.starts_with("-front.")) {
        name.back = false;
    } else if (rest.starts_with("-back.")) {
        name.back = true;
    } else {
        return std::nullopt;
    }
    if (name.sheet == 0) return std::nullopt;
    return name;
}

// Sheets from sheet-and-side names; the error names what is wrong.
std::optional<std::string> sheets_by_name(const std::string& dir,
                                          const std::vector<std::string>& names,
                                          std::vector<PageImages::Sheet>* sheets) {
    // The map orders sheets by number, so sheet 10 follows sheet 2, although "10-front.png" sorts
    // before "2-front.png" as text.
    std::map<uint32_t, PageImages::Sheet> by_number;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::optional<SideName> name = side_name(names[i]);
        if (!name)
            return dir + ": " + names[i] +
                   " is not named N-front.EXT or N-back.EXT like the other files";
        // Both sides start as kNoImage, because the default front of 0 would look like a slot
        // already taken by image 0.
        auto [at, fresh] = by_number.try_emplace(
            name->sheet, PageImages::Sheet{PageImages::kNoImage, PageImages::kNoImage});
        std::size_t& slot = name->back ? at->second.back : at->second.front;
        // Reached by names that differ as text but give the same side, such as "3-front.png" and
        // "03-front.png".
        if (slot != PageImages::kNoImage) return dir + ": two files for " + names[i];
        slot = i;
    }
    // Gaps in the numbering close up: files for sheets 1 and 3 become entries 0 and 1.
    for (const auto& [number, sheet] : by_number) {
        if (sheet.front == PageImages::kNoImage)
            return dir + ": sheet " + std::to_string(number) + " has a back but no front";
        sheets->push_back(sheet);
    }
    return std::nullopt;
}

}  // namespace

// Sets *out only after every image has been decoded; on an error the caller's pointer stays as it
// was.
std::optional<std::string> PageImages::load(const std::string& path,
                                            std::shared_ptr<const PageImages>* out) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::vector<Sheet> sheets;
    std::error_code error;
    // A path that does not exist is no directory either, so it goes on as a single file and
    // read_image reports it.
    const bool directory = fs::is_directory(path, error);
    if (directory) {
        for (const auto& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (names.empty()) return path + ": no image files";
        // One name of the N-front or N-back form commits the whole directory to that scheme; any
        // other file in it is then an error.
        if (std::any_of(names.begin(), names.end(),
                        [](const std::string& n) { return side_name(n).has_value(); })) {
            if (auto failure = sheets_by_name(path, names, &sheets)) return failure;
        } else {
            // Three files give the sheets {0, 1} and {2, kNoImage}. The order is that of the text,
            // so "10.png" comes before "2.png".
            for (std::size_t i = 0; i < names.size(); i += 2)
                sheets.push_back({i, i + 1 < names.size() ? i + 1 : kNoImage});
        }
    } else {
        names.push_back(path);
        sheets.push_back({0, 0});
    }
    std::vector<RgbImage> images(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string file = directory ? path + "/" + names[i] : names[i];
        if (auto failure = read_image(file, &images[i])) return failure;
    }
    *out = std::make_shared<const PageImages>(std::move(images), std::move(sheets));
    return std::nullopt;
}

// Nearest pixel: every scanned pixel takes the image pixel under its centre.
// An upside-down side is sampled from the opposite corner.
void PageImages::line(const PageSide& side, uint32_t line, uint32_t lines, uint32_t width,
                      uint32_t channels, uint8_t* out) const {
    // Needs at least one sheet, which load ensures. With 3 sheets, number 4 takes entry 1.
    const Sheet& sheet = sheets_[side.number % sheets_.size()];
    const std::size_t index = side.back ? sheet.back : sheet.front;
    if (index == kNoImage) {
        std::fill_n(out, std::size_t{width} * channels, uint8_t{255});
        return;
    }
    const RgbImage& image = images_[index];
    const uint32_t at_line = side.upside_down ? lines - 1 - line : line;
    const uint64_t y = (uint64_t{at_line} * 2 + 1) * image.height / (uint64_t{lines} * 2);
    const uint8_t* row = image.rgb.data() + y * image.width * 3;
    for (uint32_t x = 0; x < width; ++x) {
        // Mirroring the column as well as the line makes this a half turn, not a flip.
        const uint32_t at_x = side.upside_down ? width - 1 - x : x;
        const uint64_t column = (uint64_t{at_x} * 2 + 1) * image.width / (uint64_t{width} * 2);
        const uint8_t* pixel = row + column * 3;
        if (channels == 3) {
            std::copy_n(pixel, 3, out + 3 * x);
        } else {
            // The weights add up to 1000 and the 500 rounds to nearest, so white stays at 255500 /
            // 1000 = 255.
            out[x] = static_cast<uint8_t>(
                (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2] + 500u) / 1000u);
        }
    }
}

}  // namespace velmo::vscan
