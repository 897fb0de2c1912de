// velmo-bench-kernels: each per-line stage over a strip of letter-wide
// lines, in MB/s of device data, beside memcpy, a bare 256-entry lookup and
// lcms2 on the same bytes; the ratios follow the usual report, also against
// the colour match.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <random>
#include <vector>

#include "backend/imaging/color_match.h"
#include "backend/imaging/color_match_kernels.h"
#include "backend/imaging/gamma_table.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/page_tables.h"
#include "backend/imaging/scaling.h"
#include "backend/imaging/scaling_reference.h"
#include "backend/imaging/shared_tables.h"
#include "backend/imaging/tone_curve.h"
#include "bench/kernels/ratio_reporter.h"

namespace {

using namespace velmo;

constexpr uint32_t kWidth = 2552;  // a letter-wide device line at 300 dpi
constexpr uint32_t kLines = 64;
constexpr uint32_t kPixels = kWidth * kLines;

// A seeded page strip of random bytes: kLines colour lines, or the grey
// lines at its start.
const std::vector<uint8_t>& strip() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(kPixels * 3);
        std::mt19937 random(7);
        for (uint8_t& b : v) b = static_cast<uint8_t>(random());
        return v;
    }();
    return bytes;
}

void set_bytes(benchmark::State& state, uint64_t per_iteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}

const ColorMatchTable& neutral_match() {
    static const std::shared_ptr<const ColorMatchTable> match = [] {
        auto table = shared_color_match("CMADFCRF-ulmar.bmp", VELMO_STAGED_COLOR_MATCH);
        if (table == nullptr) std::abort();
        return table;
    }();
    return *match;
}

// The tone table of a brightness and contrast off their defaults, which the
// colour kernels fuse into their stores.
const ToneTable* tone_table() {
    static const std::shared_ptr<const ToneTable> tone = make_tone_table(ToneCurve{20, 30});
    return tone.get();
}

// Baselines.

void Baseline_memcpy(benchmark::State& state) {
    const auto& in = strip();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    set_bytes(state, in.size());
}
BENCHMARK(Baseline_memcpy);

void Baseline_lookup(benchmark::State& state) {
    const auto& in = strip();
    uint8_t table[256];
    for (int n = 0; n < 256; ++n) table[n] = static_cast<uint8_t>(255 - n);
    std::vector<uint8_t> out(kPixels);
    // Raw pointers: a byte store through the vector would make the loop
    // reload the vectors' data pointers on every byte.
    const uint8_t* from = in.data();
    uint8_t* to = out.data();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kPixels; ++i) to[i] = table[from[i]];
        benchmark::ClobberMemory();
    }
    set_bytes(state, kPixels);
}
BENCHMARK(Baseline_lookup);

// lcms2's 8-bit RGB to RGB transform through a device link whose only stage
// is a 33-point table holding the same neutral nodes.
void Baseline_lcms2(benchmark::State& state) {
    const ColorMatchTable& match = neutral_match();
    std::vector<cmsUInt16Number> grid(3u * data_files::kNodeCount);
    for (uint32_t n = 0; n < data_files::kNodeCount; ++n) {
        for (int c = 0; c < 3; ++c)
            grid[3 * n + c] = static_cast<cmsUInt16Number>(match.node_data[3 * n + 2 - c] * 257);
    }
    cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(link, 4.3);
    cmsSetDeviceClass(link, cmsSigLinkClass);
    cmsSetColorSpace(link, cmsSigRgbData);
    cmsSetPCS(link, cmsSigRgbData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN,
                           cmsStageAllocCLut16bit(nullptr, 33, 3, 3, grid.data()));
    cmsWriteTag(link, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    cmsHTRANSFORM transform = cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_RGB_8,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    const auto& in = strip();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        cmsDoTransform(transform, in.data(), out.data(), kPixels);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(link);
    set_bytes(state, in.size());
}
BENCHMARK(Baseline_lcms2);

// Colour matching: the dispatch the pipeline calls, and each kernel.

// Each with the tone table of a brightness and contrast (_tone) beside the
// plain one, so that the cost of the fused lookup shows.
template <bool kTone>
void ColorMatch_dispatch(benchmark::State& state) {
    const ColorMatchTable& match = neutral_match();
    const ToneTable* tone = kTone ? tone_table() : nullptr;
    const auto& in = strip();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        for (uint32_t line = 0; line < kLines; ++line) {
            const size_t at = 3u * line * kWidth;
            ColorMatch(&match, in.data() + at, out.data() + at, kWidth, tone);
        }
        benchmark::ClobberMemory();
    }
    set_bytes(state, in.size());
}
BENCHMARK(ColorMatch_dispatch<false>)->Name("ColorMatch_dispatch");
BENCHMARK(ColorMatch_dispatch<true>)->Name("ColorMatch_dispatch_tone");

template <color_kernels::Kernel Kernel, bool kTone>
void ColorMatch_kernel(benchmark::State& state) {
    if (Kernel != color_kernels::interpolate_scalar && Kernel != color_kernels::vector_kernel()) {
        state.SkipWithError("this CPU lacks the kernel's vector unit");
        return;
    }
    const ColorMatchTable& match = neutral_match();
    const ToneTable* tone = kTone ? tone_table() : nullptr;
    const auto& in = strip();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        Kernel(match, tone, in.data(), out.data(), kPixels);
        benchmark::ClobberMemory();
    }
    set_bytes(state, in.size());
}
BENCHMARK(ColorMatch_kernel<color_kernels::interpolate_scalar, false>)->Name("ColorMatch_scalar");
BENCHMARK(ColorMatch_kernel<color_kernels::interpolate_scalar, true>)
    ->Name("ColorMatch_scalar_tone");
#if defined(__x86_64__)
BENCHMARK(ColorMatch_kernel<color_kernels::interpolate_avx2, false>)->Name("ColorMatch_avx2");
BENCHMARK(ColorMatch_kernel<color_kernels::interpolate_avx2, true>)->Name("ColorMatch_avx2_tone");
#elif defined(__aarch64__)
BENCHMARK(ColorMatch_kernel<color_kernels::interpolate_neon, false>)->Name("ColorMatch_neon");
BENCHMARK(ColorMatch_kernel<color_kernels::interpolate_neon, true>)->Name("ColorMatch_neon_tone");
#endif

// Grey and black/white.

uint8_t g_reversed[256];

void Gamma_apply(benchmark::State& state) {
    for (int n = 0; n < 256; ++n) g_reversed[n] = static_cast<uint8_t>(255 - n);
    std::vector<uint8_t> row(strip().begin(), strip().begin() + kPixels);
    for (auto _ : state) {
        apply_gamma(g_reversed, row.data(), kPixels);
        benchmark::ClobberMemory();
    }
    set_bytes(state, kPixels);
}
BENCHMARK(Gamma_apply);

void GrayToBW_pack(benchmark::State& state) {
    const auto& in = strip();
    std::vector<uint8_t> out((kWidth + 7) / 8);
    for (auto _ : state) {
        for (uint32_t line = 0; line < kLines; ++line) {
            std::memset(out.data(), 0, out.size());
            GrayToBW(in.data() + line * kWidth, out.data(), kWidth, 0, kDefaultBwThreshold);
        }
        benchmark::ClobberMemory();
    }
    set_bytes(state, kPixels);
}
BENCHMARK(GrayToBW_pack);

// Scaling, per device line, at the zooms of the resolution list: 100, 150
// and 200 dpi from 300, 500 from 600 (downscaling), 400 from 300
// (upscaling). Rows are restored from the strip before each pass, since
// the stages work in place; the plain per-column loops run beside them.
// Pixel kinds: 1 grey, 3 colour, 0 black/white (grey device data).

SaneLayerDevice& scale_handle(int requested_dpi, int device_dpi, uint32_t pixel_bytes) {
    static SaneLayerDevice handle;
    const uint32_t width = kWidth * static_cast<uint32_t>(device_dpi / 300);
    const float zoom = static_cast<float>(requested_dpi) / static_cast<float>(device_dpi);
    handle.scan.page.plan.dev_params.WidthPixels = width;
    handle.scan.page.plan.scanparams.WidthPixels =
        static_cast<uint32_t>(static_cast<float>(width) * zoom);
    handle.scan.page.plan.x_zoom = handle.scan.page.plan.y_zoom = zoom;
    handle.scan.page.plan.dev_pixel_bytes = pixel_bytes == 0 ? 1 : pixel_bytes;
    handle.scan.page.plan.add_pixel = 0;
    handle.scan.page.plan.to_bw = pixel_bytes == 0 ? 1 : 0;
    return handle;
}

template <bool kPlain>
void ScaleDown_row(benchmark::State& state) {
    const auto pixel_bytes = static_cast<uint32_t>(state.range(0));
    const auto dpi = static_cast<int>(state.range(1));
    auto reversed = std::make_shared<GammaTable>();
    for (int n = 0; n < 256; ++n)
        (*reversed)[static_cast<std::size_t>(n)] = static_cast<uint8_t>(255 - n);
    const PageTables page =
        pixel_bytes == 3
            ? colour_page_tables(shared_color_match("CMADFCRF-ulmar.bmp", VELMO_STAGED_COLOR_MATCH),
                                 ToneCurve{})
            : grey_page_tables(reversed, ToneCurve{});
    SaneLayerDevice& h = scale_handle(dpi, dpi > 300 ? 600 : 300, pixel_bytes);
    ScaleTables tables;
    FillDeleteTable(tables, row_geometry(h));
    const uint32_t width = h.scan.page.plan.dev_params.WidthPixels;
    const uint32_t drop = width - h.scan.page.plan.scanparams.WidthPixels;
    const uint32_t row_bytes = width * (pixel_bytes == 3 ? 3 : 1);
    const uint32_t lines = kPixels / width;
    const auto& in = strip();
    std::vector<uint8_t> row(row_bytes);
    auto* scale = kPlain ? scaleDOWN_a_row_reference : scaleDOWN_a_row;
    for (auto _ : state) {
        for (uint32_t line = 0; line < lines; ++line) {
            std::memcpy(row.data(), in.data() + line * row_bytes, row_bytes);
            scale(tables, page, kDefaultBwThreshold, row.data(), row_bytes, drop, pixel_bytes);
        }
        benchmark::ClobberMemory();
    }
    set_bytes(state, static_cast<uint64_t>(row_bytes) * lines);
}
void down_zooms(benchmark::internal::Benchmark* b) {
    for (const int kind : {1, 3, 0}) {
        for (const int dpi : {100, 150, 200, 500}) b->Args({kind, dpi});
    }
}
BENCHMARK(ScaleDown_row<false>)->Name("ScaleDown_row")->Apply(down_zooms);
BENCHMARK(ScaleDown_row<true>)->Name("ScaleDown_plain")->Apply(down_zooms);

template <bool kPlain>
void ScaleUp_row(benchmark::State& state) {
    const auto pixel_bytes = static_cast<uint32_t>(state.range(0));
    SaneLayerDevice& h = scale_handle(400, 300, pixel_bytes);
    ScaleTables tables;
    const RowGeometry geometry = row_geometry(h);
    FillInsertTable(tables, geometry);
    const uint32_t device_bytes = kWidth * h.scan.page.plan.dev_pixel_bytes;
    const uint32_t out_width =
        h.scan.page.plan.scanparams.WidthPixels * h.scan.page.plan.dev_pixel_bytes;
    const auto& in = strip();
    std::vector<uint8_t> out(out_width);
    auto* widen = kPlain ? ScaleUP_a_row_reference : ScaleUP_a_row;
    for (auto _ : state) {
        for (uint32_t line = 0; line < kLines; ++line)
            widen(tables, geometry, in.data() + line * device_bytes, out.data(), out_width);
        benchmark::ClobberMemory();
    }
    set_bytes(state, static_cast<uint64_t>(device_bytes) * kLines);
}
BENCHMARK(ScaleUp_row<false>)->Name("ScaleUp_row")->Arg(1)->Arg(3)->Arg(0);
BENCHMARK(ScaleUp_row<true>)->Name("ScaleUp_plain")->Arg(1)->Arg(3)->Arg(0);

// Lines inserted between two widened rows at 400 dpi (one line after every
// third device line), per inserted line: grey, colour and packed bits.
template <bool kPlain>
void InsertLines(benchmark::State& state) {
    const auto pixel_bytes = static_cast<uint32_t>(state.range(0));
    SaneLayerDevice& h = scale_handle(400, 300, pixel_bytes);
    const uint32_t pixels = h.scan.page.plan.scanparams.WidthPixels;
    const uint32_t bytes = pixel_bytes == 0 ? (pixels + 7) / 8 : pixels * pixel_bytes;
    const auto& in = strip();
    std::vector<uint8_t> rows(3u * bytes);
    std::memcpy(rows.data(), in.data(), 2u * bytes);
    uint8_t* lines[3] = {rows.data(), rows.data() + bytes, rows.data() + 2 * bytes};
    auto* insert = kPlain ? insert_lines_reference : insert_lines;
    for (auto _ : state) {
        insert(lines, bytes, h.scan.page.plan.to_bw != 0, 1, 1);
        benchmark::ClobberMemory();
    }
    set_bytes(state, bytes);
}
BENCHMARK(InsertLines<false>)->Name("InsertLines")->Arg(1)->Arg(3)->Arg(0);
BENCHMARK(InsertLines<true>)->Name("InsertLines_plain")->Arg(1)->Arg(3)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Colour stages are judged against the colour match they include.
    velmo::bench::RatioReporter reporter(
        {"Baseline_memcpy", "Baseline_lookup", "Baseline_lcms2", "ColorMatch_dispatch"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
