// The document clean-up of one Letter side at 300 dpi, every step on (the
// side is skewed on a black backing, so that every step has work), beside
// the time to copy the same side: the least any whole-side step costs.
#include <benchmark/benchmark.h>

#include "backend/cleanup/page_cleanup.h"
#include "tools/cleanup-pages/page_set.h"

namespace {

using namespace velmo::cleanup;

SideImage letter(uint32_t channels) {
    return velmo::cleanup_pages::as_side<SideImage>(
        velmo::cleanup_pages::letter_sample(300, channels).image);
}

void clean_letter(benchmark::State& state) {
    const SideImage page = letter(static_cast<uint32_t>(state.range(0)));
    CleanupSettings settings;
    settings.deskew = settings.crop = settings.rotate = true;
    settings.despeck = 2;
    settings.skip_percent = office_paper_skip_percent;
    for (auto _ : state) {
        state.PauseTiming();
        SideImage side = page;
        state.ResumeTiming();
        benchmark::DoNotOptimize(clean_side(side, settings, true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bytes.size()));
}

void copy_letter(benchmark::State& state) {
    const SideImage page = letter(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        SideImage side = page;
        benchmark::DoNotOptimize(side.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bytes.size()));
}

// Argument: channels (1 grey, 3 colour).
BENCHMARK(clean_letter)
    ->Name("cleanup/all_on_letter300")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(copy_letter)
    ->Name("cleanup/copy_letter300")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
