// The processing thread per mode and resolution, in MB/s of device data:
// ProcessImage runs on its own thread over device lines already in memory
// (no reader, no device), the delivery call takes the image in large
// blocks. Beside it, over the same bytes in the same run: memcpy, a bare
// 256-entry lookup, and for colour the bare ColorMatch. The ratios printed
// at the end are what counts; absolute figures depend on the machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "backend/core/backend_state.h"
#include "backend/core/handle.h"
#include "backend/device/config_file.h"
#include "backend/imaging/color_match.h"
#include "backend/imaging/gamma_table.h"
#include "backend/pipeline/image_delivery.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/protocol/parameter_block.h"
#include "backend/protocol/scan_geometry.h"
#include "tools/virtual-scanner/core/test_chart.h"

namespace {

using namespace velmo;

constexpr SANE_Fixed kWidth = 14149222;  // Letter width
// Letter length: the fixed costs of a page weigh as much as in a real scan.
constexpr SANE_Fixed kLength = 18310758;
constexpr int kModes[] = {0, 1, 2};
const char* const kModeNames[] = {"bw", "grey", "colour"};
// Every resolution of the option list: 100-200 downscale from 300, 400
// upscales from 300, 500 downscales from 600, 300 and 600 are unscaled.
constexpr int kResolutions[] = {100, 150, 200, 300, 400, 500, 600};

// A page's handle as the scan start leaves it, and its device lines.
struct PageFixture {
    SaneLayerDevice handle;
    std::vector<uint8_t> device;
    std::vector<uint8_t*> lines;
    std::vector<SANE_Byte> out;

    PageFixture(int mode, int resolution) {
        SaneLayerDevice& h = handle;
        h.val[OPT_MODE].w = mode;
        h.val[OPT_RESOLUTION].w = resolution;
        h.val[OPT_TL_X].f = 0;
        h.val[OPT_TL_Y].f = 0;
        h.val[OPT_BR_X].f = kWidth;
        h.val[OPT_BR_Y].f = kLength;
        yvSetParameters(&h);
        fit_device_geometry(&h);
        h.dev_line_len = h.dev_params.WidthPixels * h.dev_pixel_bytes;
        device.resize(std::size_t{h.dev_line_len} * h.dev_params.Lines);
        for (uint32_t y = 0; y < h.dev_params.Lines; ++y) {
            lines.push_back(device.data() + std::size_t{y} * h.dev_line_len);
            vscan::chart_line(0, 0, y, h.dev_params.WidthPixels, h.dev_pixel_bytes, lines.back());
        }
        out.resize(1 << 22);
    }

    // One page through the processing thread and the delivery.
    void run() {
        SaneLayerDevice& h = handle;
        end_page(&h, PageEnd::stop);
        h.rawdata_lines = lines.data();
        h.rawdata_start = 0;
        h.rawdata_end = static_cast<int32_t>(h.dev_params.Lines) - 1;
        h.reading = 0;
        h.scan_status = SANE_STATUS_EOF;
        change_phase(h.scan, {ScanPhase::cancelled}, ScanPhase::starting);
        h.rawdata_wake = -1;
        h.process_error = 0;
        h.processing = 1;
        h.image_produce = 0;
        h.image_read = 0;
        h.imagedata_start = 0;
        h.imagedata_end = -1;
        h.image_wake = -1;
        h.rawdata_wait = -1;
        h.process_thread.start(ProcessImage, &h);
        SANE_Int got = 0;
        while (yvGetImage(&h, out.data(), static_cast<SANE_Int>(out.size()), &got) ==
               SANE_STATUS_GOOD) {
        }
        h.rawdata_lines = nullptr;  // not the pipeline's to free
    }
};

uint8_t g_lookup[256];

void set_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Processing(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) page.run();
    set_bytes(state, page.device.size());
    state.SetLabel(std::string(kModeNames[state.range(0)]) + " scale " +
                   std::to_string(page.handle.scale_type));
}

void BM_Memcpy(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), 300);
    std::vector<uint8_t> copy(page.device.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.device.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    set_bytes(state, page.device.size());
}

void BM_Lookup(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), 300);
    for (auto _ : state) {
        uint8_t* bytes = page.device.data();
        for (std::size_t n = 0; n < page.device.size(); ++n) bytes[n] = g_lookup[bytes[n]];
        benchmark::DoNotOptimize(bytes);
    }
    set_bytes(state, page.device.size());
}

void BM_ColorMatch(benchmark::State& state) {
    PageFixture page(2, 300);
    for (auto _ : state) {
        ColorMatch(&gColorMatch, page.device.data(), page.device.data(),
                   static_cast<uint32_t>(page.device.size() / 3));
        benchmark::DoNotOptimize(page.device.data());
    }
    set_bytes(state, page.device.size());
}

// Baselines per mode (device data of a 300 dpi page), then the processing
// thread at every resolution. The figures are per device byte, so the 600 dpi
// pages (four times the bytes) compare with the same baselines.
void register_all() {
    for (int mode : kModes) {
        benchmark::RegisterBenchmark("baseline/memcpy", BM_Memcpy)->Arg(mode)->UseRealTime();
        benchmark::RegisterBenchmark("baseline/lookup", BM_Lookup)->Arg(mode)->UseRealTime();
        for (int resolution : kResolutions) {
            benchmark::RegisterBenchmark("processing", BM_Processing)
                ->Args({mode, resolution})
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("baseline/ColorMatch", BM_ColorMatch)->UseRealTime();
}

// Prints each processing figure as a ratio of its baselines.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.rfind("/real_time"));
            rates_[name] = rate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios (MB/s of device data):\n");
        for (int mode : kModes) {
            const std::string m = "/" + std::to_string(mode);
            const double lookup = rates_["baseline/lookup" + m];
            const double copy = rates_["baseline/memcpy" + m];
            const double match = rates_["baseline/ColorMatch"];
            for (int resolution : kResolutions) {
                const double rate = rates_["processing" + m + "/" + std::to_string(resolution)];
                std::printf("  %-6s %3d dpi: %8.1f MB/s  %.2fx lookup  %.2fx memcpy",
                            kModeNames[mode], resolution, rate / 1e6, rate / lookup, rate / copy);
                if (mode == 2) std::printf("  %.2fx ColorMatch", rate / match);
                std::printf("\n");
            }
        }
    }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int n = 0; n < 256; ++n) {
        g_lookup[n] = static_cast<uint8_t>(255 - n);
        g_gamma_table[n] = static_cast<uint8_t>(255 - n);
    }
    InitColorMatch(&gColorMatch);
    LoadCMFile(&gColorMatch, VELMO_STAGED_COLOR_MATCH);
    g_image_mem_limit = 1u << 30;  // the whole image fits: the processing alone is timed
    register_all();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
