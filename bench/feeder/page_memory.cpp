// Peak memory of one staged 600 dpi colour Letter page (about 100 MB):
// collected into the raw page file in pieces and served turned in pieces, a
// strip at a time from the mapped raw page file, as the feeder read path
// does. Prints the growth of the peak resident size against the page size.
#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "backend/feeder/page_files.h"
#include "backend/feeder/strip_delivery.h"
#include "bench/feeder/bench_page_dir.h"

namespace {

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    using namespace velmo;
    constexpr uint32_t kBits = 24;
    constexpr int kPiece = 32768;  // what scanimage asks for per read
    bench::BenchPageDir dir;
    std::vector<uint8_t> piece(kPiece);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 7);
    const std::size_t page = std::size_t{RowSize(kBits, bench::kLetterWidth)} * bench::kLetterLines;
    long before = peak_kib();

    PageFiles& files = dir.files();
    if (OpenTmpFile(files, files.raw, "wb+") == nullptr) return 1;
    for (std::size_t done = 0; done < page; done += kPiece) {
        int n = static_cast<int>(std::min<std::size_t>(kPiece, page - done));
        if (Write2TmpFile(files, piece.data(), n) != SANE_STATUS_GOOD) return 1;
    }
    if (CloseTmpFile(files) != SANE_STATUS_GOOD) return 1;
    if (start_turned_strips(files, bench::kLetterWidth, bench::kLetterLines, kBits, 90) !=
        SANE_STATUS_GOOD) {
        return 1;
    }
    files.raw.reset();
    std::size_t served = 0;
    for (std::size_t got; (got = read_turned_strips(files.strips, piece.data(), kPiece)) > 0;) {
        served += got;
    }
    files.strips = {};
    if (served != page) return 1;

    double growth = static_cast<double>(peak_kib() - before);
    double page_kib = static_cast<double>(page) / 1024;
    std::printf("page %.1f MiB, peak resident size grew by %.1f MiB: page + %.2f MiB (%.2f%%)\n",
                page_kib / 1024, growth / 1024, (growth - page_kib) / 1024,
                100.0 * (growth - page_kib) / page_kib);
    return 0;
}
