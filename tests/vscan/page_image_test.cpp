// Document images in place of the chart: the file formats read, the scaling
// to the scanned area, the feeder's page order, and the bytes a page stream
// then sends.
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

class PageImageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmo-page-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& header, const Bytes& data) {
        std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << header;
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        return path;
    }
    std::string write_png(const std::string& name, const Bytes& rgb, uint32_t width,
                          uint32_t height) {
        std::string path = dir_ + "/" + name;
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
        images->line(0, c.line, c.lines, c.width, c.channels, out.data());
        EXPECT_EQ(out, c.out);
    }
}

// A directory holds the feeder's pages in name order; the page numbers of
// the scanner run past them and start again at the first.
TEST_F(PageImageFiles, DirectoryPagesInNameOrderAndAPageStreamSendsThem) {
    fs::create_directory(dir_ + "/sheets");
    write("sheets/2-back.pgm", "P5 1 1 255\n", {20});
    write("sheets/1-front.pgm", "P5 1 1 255\n", {10});
    std::shared_ptr<const PageImages> images;
    ASSERT_FALSE(PageImages::load(dir_ + "/sheets", &images));
    ScanParams params = test::small_area(1, 3, 2);
    for (uint32_t page : {0u, 1u, 2u}) {
        SCOPED_TRACE(page);
        FaultScript faults;
        WireLog log;
        PageStream stream(page, params, faults, log, 1, Clock::now(), images.get());
        Bytes sent(6);
        std::size_t got = 0;
        while (got < sent.size()) {
            std::size_t n = stream.read(sent.data() + got, sent.size() - got, Clock::now());
            ASSERT_GT(n, 0u);
            got += n;
        }
        EXPECT_EQ(sent, Bytes(6, page % 2 == 0 ? 10 : 20));
    }
    fs::create_directory(dir_ + "/empty");
    EXPECT_TRUE(PageImages::load(dir_ + "/empty", &images));
}

}  // namespace
