// The quarter turn of a 600 dpi Letter page as a staged page takes it,
// against in-memory transposes of the same page measured in the same run: a
// cache-blocked pixel-by-pixel transpose at 8 and 24 bits per pixel, and an
// 8 x 8 bit-matrix transpose at 1 bit. A black/white page goes from the raw
// page file into the rotated page file; a grey or colour page from the raw
// page file straight into the front end's buffers, a strip at a time.
// Prints each speed ratio at the end.
//
// A single timing of a 100 MB page moved by a third between two runs on a
// machine shared with builds: each figure is the median of several runs,
// in a process pinned to one core.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "backend/feeder/page_files.h"
#include "backend/feeder/page_rotation.h"
#include "backend/feeder/rotation_kernels.h"
#include "backend/feeder/strip_delivery.h"
#include "bench/feeder/bench_page_dir.h"

namespace {

using velmo::RowSize;
using velmo::bench::kLetterLines;
using velmo::bench::kLetterWidth;

constexpr int kRuns = 7;

// Times run kRuns times (prepare, untimed, before each) and reports the
// median as the benchmark's one iteration.
template <typename Run, typename Prepare>
void median_of_runs(benchmark::State& state, Run&& run, Prepare&& prepare) {
    for (auto _ : state) {
        std::vector<double> seconds;
        for (int i = 0; i < kRuns; ++i) {
            prepare();
            auto start = std::chrono::steady_clock::now();
            if (!run()) {
                state.SkipWithError("the run failed");
                return;
            }
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(seconds.begin(), seconds.begin() + kRuns / 2, seconds.end());
        state.SetIterationTime(seconds[kRuns / 2]);
    }
}

template <typename Run>
void median_of_runs(benchmark::State& state, Run&& run) {
    median_of_runs(state, run, [] {});
}

// The core the process stays on: the last one it may use, the one a busy
// machine's scheduler tends to fill last.
void pin_to_one_core() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

std::vector<uint8_t> random_page(uint32_t bits) {
    std::vector<uint8_t> page(std::size_t{RowSize(bits, kLetterWidth)} * kLetterLines);
    std::mt19937_64 random(bits);
    for (std::size_t i = 0; i + 8 <= page.size(); i += 8) {
        uint64_t value = random();
        std::memcpy(&page[i], &value, 8);
    }
    return page;
}

// The baseline at 8 and 24 bits: 32 x 32 pixel blocks, one pixel at a time.
template <std::size_t Pixel>
void blocked_transpose(const uint8_t* from, uint32_t width, uint32_t height, uint8_t* to) {
    constexpr uint32_t kBlock = 32;
    for (uint32_t y0 = 0; y0 < height; y0 += kBlock) {
        uint32_t y1 = std::min(y0 + kBlock, height);
        for (uint32_t x0 = 0; x0 < width; x0 += kBlock) {
            uint32_t x1 = std::min(x0 + kBlock, width);
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x)
                    std::memcpy(to + (std::size_t{x} * height + y) * Pixel,
                                from + (std::size_t{y} * width + x) * Pixel, Pixel);
        }
    }
}

// The baseline at 1 bit: a plain transpose (no axis reversed) of whole
// 32 x 32 bit blocks, a big-endian word gathered from each of 32 aligned
// rows, transposed in registers by the turn's own routine and scattered
// (the benchmarks run on little-endian machines).
void bit_matrix_transpose(const uint8_t* from, uint32_t width, uint32_t height, uint8_t* to) {
    std::size_t from_row = RowSize(1, width), to_row = RowSize(1, height);
    std::array<uint32_t, 32> rows;
    for (uint32_t y = 0; y + 32 <= height; y += 32) {
        for (std::size_t w = 0; w + 4 <= from_row; w += 4) {
            for (uint32_t k = 0; k < 32; ++k) {
                std::memcpy(&rows[k], from + (y + k) * from_row + w, 4);
                rows[k] = __builtin_bswap32(rows[k]);
            }
            velmo::transpose_bits32(rows);
            for (uint32_t j = 0; j < 32; ++j) {
                uint32_t word = __builtin_bswap32(rows[j]);
                std::memcpy(to + (8 * w + j) * to_row + y / 8, &word, 4);
            }
        }
    }
}

void BM_Transpose(benchmark::State& state) {
    uint32_t bits = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> page = random_page(bits);
    std::vector<uint8_t> out(std::size_t{RowSize(bits, kLetterLines)} * (kLetterWidth + 8));
    median_of_runs(state, [&] {
        if (bits == 1) {
            bit_matrix_transpose(page.data(), kLetterWidth, kLetterLines, out.data());
        } else if (bits == 8) {
            blocked_transpose<1>(page.data(), kLetterWidth, kLetterLines, out.data());
        } else {
            blocked_transpose<3>(page.data(), kLetterWidth, kLetterLines, out.data());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        return true;
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// The in-memory part of the turn alone, into a whole turned page.
void BM_TurnInMemory(benchmark::State& state) {
    uint32_t bits = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> page = random_page(bits);
    page.resize(page.size() + velmo::kPageReadSlack);
    velmo::PageImage image{page.data(), kLetterWidth, kLetterLines, bits,
                           RowSize(bits, kLetterWidth)};
    std::vector<uint8_t> out(std::size_t{RowSize(bits, kLetterLines)} * kLetterWidth);
    median_of_runs(state, [&] {
        velmo::turn_rows(image, 90, 0, kLetterWidth, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        return true;
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// A private page directory whose raw page file holds a random page at the
// benchmark's bits per pixel; the benchmark is skipped when it cannot be
// written.
class RawPageBench {
  public:
    explicit RawPageBench(benchmark::State& state) : bits(static_cast<uint32_t>(state.range(0))) {
        std::vector<uint8_t> page = random_page(bits);
        velmo::PageFiles& raw = files();
        ok = velmo::OpenTmpFile(raw, raw.raw, "wb+") != nullptr &&
             velmo::Write2TmpFile(raw, page.data(), static_cast<int>(page.size())) ==
                 SANE_STATUS_GOOD &&
             velmo::CloseTmpFile(raw) == SANE_STATUS_GOOD;
        if (!ok) state.SkipWithError("cannot write the raw page");
    }
    velmo::PageFiles& files() { return dir_.files(); }

    const uint32_t bits;
    bool ok = false;

  private:
    velmo::bench::BenchPageDir dir_;
};

// Raw page file in, rotated page file out, as a black/white staged page goes.
void BM_RotateTmpFile(benchmark::State& state) {
    RawPageBench raw(state);
    if (!raw.ok) return;
    velmo::PageFiles& files = raw.files();
    const uint32_t bits = raw.bits;
    median_of_runs(
        state,
        [&] {
            return velmo::RotateTmpFile(files, kLetterWidth, kLetterLines, bits, 90) ==
                   SANE_STATUS_GOOD;
        },
        // As before a real page: the rotated file of the last one is gone.
        [&] { files.rotated.reset(); });
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * RowSize(bits, kLetterWidth) * kLetterLines));
}

// Raw page file in, the turned page in the front end's buffer, as a grey or
// colour staged page goes: read in pieces of what scanimage asks for.
void BM_ServeTurned(benchmark::State& state) {
    constexpr std::size_t kRead = 32768;
    RawPageBench raw(state);
    if (!raw.ok) return;
    velmo::PageFiles& files = raw.files();
    const uint32_t bits = raw.bits;
    const std::size_t page_bytes = std::size_t{RowSize(bits, kLetterWidth)} * kLetterLines;
    std::vector<uint8_t> buffer(kRead);
    median_of_runs(
        state,
        [&] {
            if (velmo::start_turned_strips(files, kLetterWidth, kLetterLines, bits, 90) !=
                SANE_STATUS_GOOD) {
                return false;
            }
            std::size_t served = 0;
            for (std::size_t got; (got = velmo::read_turned_strips(files.strips, buffer.data(),
                                                                   buffer.size())) > 0;) {
                served += got;
                benchmark::DoNotOptimize(buffer.data());
            }
            files.strips = {};
            return served == page_bytes;
        },
        [] {});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page_bytes));
}

// Each at 1, 8 and 24 bits, one iteration of median_of_runs.
void page_benchmark(benchmark::internal::Benchmark* run) {
    run->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

BENCHMARK(BM_Transpose)->Apply(page_benchmark);
BENCHMARK(BM_TurnInMemory)->Apply(page_benchmark);
BENCHMARK(BM_RotateTmpFile)->Apply(page_benchmark);
BENCHMARK(BM_ServeTurned)
    ->Arg(8)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        std::printf("\nspeed against the in-memory transpose of the same page, same run:\n");
        for (const char* bits : {"1", "8", "24"}) {
            const bool one_bit = std::strcmp(bits, "1") == 0;
            double baseline = seconds("BM_Transpose", bits);
            double turn = seconds("BM_RotateTmpFile", bits);
            double served = one_bit ? turn : seconds("BM_ServeTurned", bits);
            double memory = seconds("BM_TurnInMemory", bits);
            if (baseline == 0 || turn == 0 || served == 0 || memory == 0) continue;
            std::printf(
                "  %2s bits per pixel: staged page %.2f, RotateTmpFile %.2f, its in-memory "
                "turn %.2f (%s)\n",
                bits, baseline / served, baseline / turn, baseline / memory,
                one_bit ? "bit-matrix baseline, needs >= 0.5" : "blocked baseline, needs >= 0.8");
        }
    }

  private:
    double seconds(const char* benchmark, const char* bits) const {
        auto found =
            seconds_.find(std::string(benchmark) + "/" + bits + "/iterations:1/manual_time");
        return found == seconds_.end() ? 0 : found->second;
    }
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    pin_to_one_core();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
