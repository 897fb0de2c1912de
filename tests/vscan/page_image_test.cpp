// Document images in place of the chart: the file formats read, the scaling
// to the scanned area, which file is which side of which sheet, the half
// turn of a side that leaves the scanner upside down, and the bytes a page
// stream then sends.
#include "tools/virtual-scanner/core/page_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/vscan/vscan_test_util.h"
#include "tools/virtual-scanner/core/page_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace velmo;
using namespace velmo::vscan;
using velmo::vscan::test::Bytes;

// A 2 x 2 image: red, green / blue, white.
const Bytes kQuad = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Gives each test a fresh temporary directory, removed with its contents afterwards, and helpers
// that write image files into it and return their paths.
class PageImageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/velmo-page-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& header, const Bytes& data) {
        std::string path = dir_ + "/" + name;
        // The stream is closed on return, so the file is complete when the caller loads it. A name
        // with a directory in it needs that directory to exist, as nothing here creates it.
        std::ofstream out(path, std::ios::binary);
        out << header;
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        return path;
    }
    std::string write_png(const std::string& name, const Bytes& rgb, uint32_t width,
                          uint32_t height) {
        std::string path = dir_ + "/" + name;
        // libpng's simplified interface wants the structure zeroed and its version set before use;
        // the row stride of 0 in the call means rows packed without padding.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = PNG_FORMAT_RGB;
        EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
        return path;
    }
    std::string dir_;
};

// The files are written while the table is built, and the loop then reads them. Accepted files
// must come back as tightly packed RGB, so the grey pixels 7 and 200 appear three times each;
// refused ones must yield a message that contains the path.
TEST_F(PageImageFiles, ReadsPnmAndPngAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::string path;
        bool ok;
        Bytes rgb;
    } cases[] = {
        {"P6", write("a.ppm", "P6\n# comment\n2 2\n255\n", kQuad), true, kQuad},
        {"P5 as equal channels",
         write("b.pgm", "P5 2 1 255\n", {7, 200}),
         true,
         {7, 7, 7, 200, 200, 200}},
        {"PNG", write_png("c.png", kQuad, 2, 2), true, kQuad},
        {"16-bit PNM", write("d.ppm", "P6 1 1 65535\n", {0, 0, 0, 0, 0, 0}), false, {}},
        {"short data", write("e.ppm", "P6 2 2 255\n", {1, 2, 3}), false, {}},
        {"ASCII PNM", write("f.ppm", "P3 1 1 255\n1 2 3\n", {}), false, {}},
        {"missing file", dir_ + "/none.png", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RgbImage image;
        auto error = read_image(c.path, &image);
        EXPECT_EQ(!error, c.ok) << error.value_or("");
        if (error) {
            EXPECT_NE(error->find(c.path), std::string::npos) << *error;
            continue;
        }
        EXPECT_EQ(image.rgb, c.rgb);
    }
}

TEST_F(PageImageFiles, ScalesToTheScannedAreaInColourAndGrey) {
    std::shared_ptr<const PageImages> images;
    ASSERT_FALSE(PageImages::load(write("a.ppm", "P6 2 2 255\n", kQuad), &images));
    struct Case {
        uint32_t line, lines, width, channels;
        Bytes out;
    } cases[] = {
        {0, 2, 2, 3, {255, 0, 0, 0, 255, 0}},                        // same size: the first row
        {0, 4, 4, 3, {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0}},  // doubled
        {3, 4, 4, 1, {29, 29, 255, 255}},                            // blue and white in grey
        {0, 1, 1, 3, {255, 255, 255}},                               // the pixel under the centre
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << "/" << c.lines << " x " << c.width);
        Bytes out(std::size_t{c.width} * c.channels);
        images->line(PageSide{}, c.line, c.lines, c.width, c.channels, out.data());
        EXPECT_EQ(out, c.out);
    }
}

// One grey pixel of the side's image, as a 1 x 1 page scans it.
uint8_t side_value(const PageImages& images, PageSide side) {
    uint8_t out = 0;
    images.line(side, 0, 1, 1, 1, &out);
    return out;
}

// Sheets count from 0 here but from 1 in file names, so front(0) is the file 1-front. The fields
// are path, number, back and upside_down.
constexpr PageSide front(uint32_t sheet) {
    return {PagePath::feeder, sheet, false, false};
}
constexpr PageSide back(uint32_t sheet) {
    return {PagePath::feeder, sheet, true, false};
}
constexpr PageSide glass(uint32_t scan) {
    return {PagePath::glass, scan, false, false};
}

// Files named by sheet and side are those sides whatever their order;
// files named otherwise pair up in name order; a missing back is white;
// sheets past the last start again at the first; the glass shows fronts.
TEST_F(PageImageFiles, DirectoryFilesAreSidesOfSheets) {
    fs::create_directory(dir_ + "/named");
    // Written out of order, and 02-front also sorts before 1-back, so pairing these by name order
    // would give wrong sides. The leading zero does not matter to the number.
    write("named/02-front.pgm", "P5 1 1 255\n", {30});
    write("named/1-back.pgm", "P5 1 1 255\n", {20});
    write("named/1-front.pgm", "P5 1 1 255\n", {10});
    fs::create_directory(dir_ + "/plain");
    write("plain/a.pgm", "P5 1 1 255\n", {10});
    write("plain/b.pgm", "P5 1 1 255\n", {20});
    write("plain/c.pgm", "P5 1 1 255\n", {30});
    for (const char* layout : {"named", "plain"}) {
        SCOPED_TRACE(layout);
        std::shared_ptr<const PageImages> images;
        ASSERT_FALSE(PageImages::load(dir_ + "/" + layout, &images));
        // One table serves both directories, as each holds two sheets of which the second lacks a
        // back: back(1) is 255, and sheet 2 wraps to sheet 0, giving 10 and 20. The glass skips
        // the back, so scan 1 shows 30.
        struct Case {
            PageSide side;
            uint8_t value;
        } cases[] = {
            {front(0), 10}, {back(0), 20}, {front(1), 30}, {back(1), 255},
            {front(2), 10}, {back(2), 20}, {glass(0), 10}, {glass(1), 30},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (c.side.path == PagePath::glass ? "glass " : "sheet ") << c.side.number
                         << (c.side.back ? " back" : ""));
            EXPECT_EQ(side_value(*images, c.side), c.value);
        }
    }
    // A single file stands for each side asked for here, so its back is the image itself and not
    // white.
    std::shared_ptr<const PageImages> single;
    ASSERT_FALSE(PageImages::load(dir_ + "/plain/b.pgm", &single));
    for (PageSide side : {front(0), back(0), front(3), glass(5)})
        EXPECT_EQ(side_value(*single, side), 20);
}

TEST_F(PageImageFiles, DirectoriesThatNameNoSheetsClearlyAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* error;  // part of the message
    } cases[] = {
        {"no files", {}, "no image files"},
        {"named and plain", {"1-front.pgm", "cover.pgm"}, "cover.pgm is not named N-front"},
        {"a back without its front",
         {"1-front.pgm", "2-back.pgm"},
         "sheet 2 has a back but no front"},
        {"one side twice", {"1-front.pgm", "01-front.pnm"}, "two files for"},
        {"sheet 0", {"0-front.pgm", "1-front.pgm"}, "0-front.pgm is not named"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = "case" + std::to_string(n++);
        fs::create_directory(dir_ + "/" + dir);
        // The files all hold the same valid 1 x 1 image, so only the names can cause the refusal.
        for (const std::string& file : c.files) write(dir + "/" + file, "P5 1 1 255\n", {1});
        std::shared_ptr<const PageImages> images;
        auto error = PageImages::load(dir_ + "/" + dir, &images);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        EXPECT_NE(error->find(dir_ + "/" + dir), std::string::npos) << *error;
    }
}

// An upside-down side is the upright image turned half round: rows and
// columns both reversed, at any scale; the stream sends it so.
TEST_F(PageImageFiles, UpsideDownSidesAreTurnedHalfRound) {
    std::shared_ptr<const PageImages> images;
    ASSERT_FALSE(PageImages::load(write("a.ppm", "P6 2 2 255\n", kQuad), &images));
    // A back from a single file is the same image as the front, so the difference below comes from
    // the flag alone.
    PageSide turned = back(0);
    turned.upside_down = true;
    // kQuad turned: white, blue / green, red.
    const Bytes turned_rows[2] = {{255, 255, 255, 0, 0, 255}, {0, 255, 0, 255, 0, 0}};
    for (uint32_t line = 0; line < 2; ++line) {
        Bytes out(6);
        images->line(turned, line, 2, 2, 3, out.data());
        EXPECT_EQ(out, turned_rows[line]) << line;
    }
    Bytes doubled(12);
    images->line(turned, 3, 4, 4, 3, doubled.data());
    EXPECT_EQ(doubled, (Bytes{0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0}));

    ScanParams params = test::small_area(2, 2, 2);
    FaultScript faults;
    WireLog log;
    PageStream stream(0, params, faults, log, 1, Clock::now(), images.get(), turned);
    Bytes sent(12);
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the page is gathered in pieces; a read of 0
    // bytes fails the test instead of looping forever.
    while (got < sent.size()) {
        std::size_t n = stream.read(sent.data() + got, sent.size() - got, Clock::now());
        ASSERT_GT(n, 0u);
        got += n;
    }
    // The two turned rows follow each other without padding, 6 + 6 = 12 bytes.
    Bytes expected = turned_rows[0];
    expected.insert(expected.end(), turned_rows[1].begin(), turned_rows[1].end());
    EXPECT_EQ(sent, expected);
}

}  // namespace
