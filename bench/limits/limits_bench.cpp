// The machine's own limits, measured beside every other figure of a run:
// memcpy of device lines and a bare 256-entry byte lookup over the same
// lines. bench/run divides the pipeline's and the kernels' rates by these.
// The lines are those a scanner sends for a Letter-wide page (8.5 inches)
// at each native resolution and data type; the block is larger than the
// caches, as a page is.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{64} << 20;

struct Lines {
    std::vector<uint8_t> src, dst;
    std::size_t line_bytes, count;
    explicit Lines(std::size_t bytes_per_line)
        : src(kBlockBytes),
          dst(kBlockBytes),
          line_bytes(bytes_per_line),
          count(kBlockBytes / bytes_per_line) {
        std::iota(src.begin(), src.end(), uint8_t{0});
        std::memset(dst.data(), 0, dst.size());
    }
};

// Argument: device bytes per line (pixels x bytes per pixel).
void BM_memcpy_lines(benchmark::State& state) {
    Lines lines(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t i = 0; i < lines.count; ++i) {
            const std::size_t at = i * lines.line_bytes;
            std::memcpy(lines.dst.data() + at, lines.src.data() + at, lines.line_bytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * lines.count * lines.line_bytes));
}

// Each byte replaced by its entry in a 256-byte table, in place, as a
// gamma correction does: the floor of any per-byte table stage.
void BM_lookup_lines(benchmark::State& state) {
    Lines lines(static_cast<std::size_t>(state.range(0)));
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    benchmark::DoNotOptimize(table);
    for (auto _ : state) {
        for (std::size_t i = 0; i < lines.count; ++i) {
            uint8_t* row = lines.src.data() + i * lines.line_bytes;
            for (std::size_t k = 0; k < lines.line_bytes; ++k) row[k] = table[row[k]];
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * lines.count * lines.line_bytes));
}

// Grey and colour device lines at 300 and 600 dpi.
void device_lines(benchmark::internal::Benchmark* b) {
    for (int64_t bytes : {2550, 5100, 7650, 15300}) b->Arg(bytes);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_memcpy_lines)->Apply(device_lines);
BENCHMARK(BM_lookup_lines)->Apply(device_lines);

BENCHMARK_MAIN();
