/*
 * Saves the generated pages as PNG files with a tab-separated table of their truths, and loads
 * both back. write_set lists the pages, lets four threads render and save them, and writes
 * truth.tsv once all have succeeded; read_truths parses that table, and read_page uses one of its
 * entries to find and check an image. Writer and reader must agree on the file names, which both
 * take from path_of, and on the order of the table's fields, which is spelled out once on each
 * side.
 */
#include "tools/cleanup-pages/page_files.h"

#include <leptonica/allheaders.h>

#include <atomic>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmo::cleanup_pages {
namespace {

struct PixDeleter {
    void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

// Gives for example "skewed-0.png", or "specked-2-clean.png" for the clean twin.
std::string path_of(const std::string& dir, const Truth& truth, bool clean) {
    return dir + "/" + truth.name + (clean ? "-clean" : "") + ".png";
}

// Copies tightly packed bytes into Leptonica's layout, where each row is padded to whole 32-bit
// words; hence the separate row steps, wpl words there and width * channels bytes here.
void write_png(const PageImage& image, const std::string& path) {
    Pix pix(pixCreate(int(image.width), int(image.height), image.channels == 1 ? 8 : 32));
    if (!pix) throw std::runtime_error("cannot make " + path);
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (uint32_t y = 0; y < image.height; ++y) {
        l_uint32* line = data + y * wpl;
        const uint8_t* row = image.bytes.data() + size_t{y} * image.width * image.channels;
        for (uint32_t x = 0; x < image.width; ++x) {
            if (image.channels == 1) {
                // The macro places the byte correctly within its 32-bit word on either byte order;
                // a plain byte pointer would swap pixels on a little-endian machine.
                SET_DATA_BYTE(line, x, row[x]);
            } else {
                const uint8_t* p = row + size_t{x} * 3;
                composeRGBPixel(p[0], p[1], p[2], line + x);
            }
        }
    }
    pixSetResolution(pix.get(), int(image.dpi), int(image.dpi));
    // The sensor noise does not compress: the fastest level saves as much.
    pixSetZlibCompression(pix.get(), 1);
    if (pixWrite(path.c_str(), pix.get(), IFF_PNG) != 0)
        throw std::runtime_error("cannot write " + path);
}

void write_rect(std::ostream& out, const Rect& r) {
    out << '\t' << r.x << '\t' << r.y << '\t' << r.width << '\t' << r.height;
}

Rect read_rect(std::istream& in) {
    Rect r;
    in >> r.x >> r.y >> r.width >> r.height;
    return r;
}

}  // namespace

void write_set(const std::string& dir, uint32_t seed) {
    // Silences Leptonica's own messages for the whole process; failures here are noticed by null
    // pointers and return codes instead.
    setMsgSeverity(L_SEVERITY_NONE);
    const std::vector<Truth> listed = list_pages(seed);
    // Sized before the threads start, so each page has its own slot: no lock is needed to fill it,
    // and truth.tsv keeps the listed order whichever thread finishes first.
    std::vector<Truth> rendered(listed.size());
    // The pages are independent: four at a time (the machine's build limit).
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        // The atomic increment hands each index to exactly one thread.
        for (size_t i = next++; i < listed.size(); i = next++) {
            try {
                const Page page = render(listed[i], seed);
                write_png(page.image, path_of(dir, page.truth, false));
                if (!page.clean.bytes.empty())
                    write_png(page.clean, path_of(dir, page.truth, true));
                // Keeps the truth from render, not the listed one, as render adds the ink and
                // paper boxes.
                rendered[i] = page.truth;
            } catch (...) {
                // An exception leaving a thread would end the process, so it is stored and the
                // loop goes on with the next page. With several failures the last one stored is
                // reported.
                std::lock_guard<std::mutex> hold(failure_lock);
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    for (int n = 0; n < 4; ++n) workers.emplace_back(work);
    // The threads use this function's locals by reference, so all must have ended before failure
    // is read or the function is left.
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);

    std::ofstream truth_file(dir + "/truth.tsv");
    for (const Truth& t : rendered) {
        truth_file << t.name << '\t' << class_name(t.kind) << '\t' << t.dpi << '\t' << t.channels
                   << '\t' << t.skew_degrees << '\t' << t.turns_to_upright << '\t'
                   << t.has_paper_edge;
        write_rect(truth_file, t.paper);
        write_rect(truth_file, t.ink);
        truth_file << '\t' << t.blank << '\t' << t.speck_size << '\n';
    }
    if (!truth_file) throw std::runtime_error("cannot write " + dir + "/truth.tsv");
}

std::vector<Truth> read_truths(const std::string& dir) {
    std::vector<Truth> truths;
    std::ifstream in(dir + "/truth.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Truth t;
        std::string kind;
        // The same order as write_set's output; a field added there must be added here too. Names
        // hold no blanks, so splitting at white space is enough.
        fields >> t.name >> kind >> t.dpi >> t.channels >> t.skew_degrees >> t.turns_to_upright >>
            t.has_paper_edge;
        t.paper = read_rect(fields);
        t.ink = read_rect(fields);
        fields >> t.blank >> t.speck_size;
        // A failed extraction makes all later ones fail as well, so this one test catches a short
        // line or a bad number in any field.
        if (!fields || !class_from_name(kind, t.kind))
            throw std::runtime_error("bad truth: " + line);
        truths.push_back(t);
    }
    return truths;
}

PageImage read_page(const std::string& dir, const Truth& truth, bool clean) {
    const std::string path = path_of(dir, truth, clean);
    Pix pix(pixRead(path.c_str()));
    if (!pix) throw std::runtime_error("cannot read " + path);
    PageImage image;
    image.width = uint32_t(pixGetWidth(pix.get()));
    image.height = uint32_t(pixGetHeight(pix.get()));
    image.channels = pixGetDepth(pix.get()) == 32 ? 3 : 1;
    // Resolution and threshold are not taken from the PNG: the first comes from the truth, the
    // second from the class.
    image.dpi = truth.dpi;
    image.bw_threshold = truth.kind == PageClass::specked ? 128 : -1;
    // Only 8-bit grey and 32-bit colour can be unpacked below. A 1-bit file, say, counts as one
    // channel but is refused for its depth.
    if (image.channels != truth.channels || (pixGetDepth(pix.get()) != 8 && image.channels == 1)) {
        throw std::runtime_error("unexpected format of " + path);
    }
    image.bytes.resize(size_t{image.width} * image.height * image.channels);
    const l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (uint32_t y = 0; y < image.height; ++y) {
        const l_uint32* line = data + y * wpl;
        uint8_t* row = image.bytes.data() + size_t{y} * image.width * image.channels;
        for (uint32_t x = 0; x < image.width; ++x) {
            if (image.channels == 1) {
                row[x] = uint8_t(GET_DATA_BYTE(line, x));
            } else {
                l_int32 r, g, b;
                extractRGBValues(line[x], &r, &g, &b);
                row[3 * x] = uint8_t(r), row[3 * x + 1] = uint8_t(g), row[3 * x + 2] = uint8_t(b);
            }
        }
    }
    return image;
}

}  // namespace velmo::cleanup_pages
