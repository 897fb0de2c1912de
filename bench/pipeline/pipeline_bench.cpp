// The processing thread per mode and resolution, in MB/s of device data:
// ProcessImage runs on its own thread over device lines already in memory
// (no reader, no device), the delivery call takes the image in large
// blocks, and the image ring is the one the driver allocates under its
// default memory budget. Measured for a single page (a scan of its own: the
// rings start cold when glibc maps them afresh) and for the pages of a
// 10-page job. Beside it, over the
// same bytes in the same run: memcpy, the driver's own fastest byte lookup
// (the dispatched kernel: AVX2 where the CPU has it) and for colour the
// dispatched ColorMatch; and what starting and joining a pipeline thread
// costs. The ratios printed at the end are what counts; absolute figures
// depend on the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "backend/core/backend_state.h"
#include "backend/core/handle.h"
#include "backend/core/scan_teardown.h"
#include "backend/core/scan_thread.h"
#include "backend/device/config_file.h"
#include "backend/imaging/byte_lookup.h"
#include "backend/imaging/page_tables.h"
#include "backend/imaging/shared_tables.h"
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
constexpr int kJobPages = 10;
// Every resolution of the option list: 100-200 downscale from 300, 400
// upscales from 300, 500 downscales from 600, 300 and 600 are unscaled.
constexpr int kResolutions[] = {100, 150, 200, 300, 400, 500, 600};
// The scanner's own resolutions: the baselines run over the very device
// bytes of a page, 300 dpi ones for requests below 450 dpi, else 600 dpi.
constexpr int kDeviceResolutions[] = {300, 600};

// The tables a page takes at its start: the staged colour-match file, a
// reversing gamma table; brightness and contrast at 0.
PageTables g_colour_tables;
PageTables g_grey_tables;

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
        h.scan.page.plan.dev_line_len =
            h.scan.page.plan.dev_params.WidthPixels * h.scan.page.plan.dev_pixel_bytes;
        device.resize(std::size_t{h.scan.page.plan.dev_line_len} *
                      h.scan.page.plan.dev_params.Lines);
        for (uint32_t y = 0; y < h.scan.page.plan.dev_params.Lines; ++y) {
            lines.push_back(device.data() + std::size_t{y} * h.scan.page.plan.dev_line_len);
            vscan::chart_line(0, 0, y, h.scan.page.plan.dev_params.WidthPixels,
                              h.scan.page.plan.dev_pixel_bytes, lines.back());
        }
        out.resize(1 << 22);
    }

    // One page that is a scan of its own: what the last one left is ended
    // first. bench/run runs these with glibc's mmap threshold fixed, so the
    // rings are fresh mappings every time, as a front end's new process
    // gets them (first touch).
    void run() {
        end_job(&handle);
        page();
    }

    // The pages of one job; between two pages the handle goes through what
    // sane_start does to a job's next page.
    void run_job() {
        end_job(&handle);
        for (int n = 0; n < kJobPages; ++n) {
            next_page_of_job();
            page();
        }
    }

    // The same pages with no hand-off between threads: each runs the
    // processing thread's own code on this thread, then the delivery's copy.
    void run_job_alone() {
        end_job(&handle);
        for (int n = 0; n < kJobPages; ++n) {
            next_page_of_job();
            page_alone();
        }
    }

    // What sane_start does to what the job's last page left: the rings stay.
    void next_page_of_job() { end_page(&handle, PageEnd::stop); }

    // One page through the processing thread and the delivery; the image
    // also goes to sink when there is one.
    void page(std::vector<uint8_t>* sink = nullptr) {
        prepare_page();
        SaneLayerDevice& h = handle;
        h.scan.page.process_thread.start(ProcessImage, &h);
        SANE_Int got = 0;
        while (yvGetImage(&h, out.data(), static_cast<SANE_Int>(out.size()), &got) ==
               SANE_STATUS_GOOD) {
            if (sink != nullptr) sink->insert(sink->end(), out.data(), out.data() + got);
        }
        h.scan.page.rawdata_lines = nullptr;  // not the pipeline's to free
    }

    // One page's processing and delivery on this thread alone: the
    // processing thread's function with an image ring that holds the whole
    // page, so its producer never waits for room, and with the image marked
    // taken up front, so it returns instead of waiting for a delivery. The
    // ring stays with the job, warm from the page before; its lines then go
    // out line by line in the delivery's blocks, as yvGetImage copies them.
    void page_alone(std::vector<uint8_t>* sink = nullptr) {
        prepare_page();
        SaneLayerDevice& h = handle;
        const uint32_t row = h.scan.page.plan.bytes_per_row;
        const uint32_t image_lines = h.scan.page.plan.scanparams.Lines;
        const uint64_t budget = g_image_mem_limit;
        g_image_mem_limit = uint64_t{image_lines} * row;
        h.scan.page.set(kImageTaken);
        ProcessImage(&h);
        g_image_mem_limit = budget;
        uint8_t* const* image = h.scan.page.image_lines.load();
        const uint32_t block_lines = std::max<uint32_t>(1, static_cast<uint32_t>(out.size()) / row);
        for (uint32_t y = 0; y < image_lines;) {
            const uint32_t first = y;
            const uint32_t end = std::min(image_lines, y + block_lines);
            for (std::size_t at = 0; y < end; ++y, at += row)
                std::memcpy(out.data() + at, image[y], row);
            benchmark::DoNotOptimize(out.data());
            if (sink != nullptr)
                sink->insert(sink->end(), out.data(),
                             out.data() + (end - first) * std::size_t{row});
        }
        h.scan.page.rawdata_lines = nullptr;  // not the pipeline's to free
    }

    // The handle as sane_start leaves it for the processing thread, every
    // device line already read.
    void prepare_page() {
        SaneLayerDevice& h = handle;
        h.scan.page.plan.page_tables =
            h.scan.page.plan.dev_pixel_bytes == 3 ? g_colour_tables : g_grey_tables;
        h.scan.page.rawdata_lines = lines.data();
        h.scan.page.rawdata_start = 0;
        h.scan.page.rawdata_end = static_cast<int32_t>(h.scan.page.plan.dev_params.Lines) - 1;
        // Every line is in: the processing thread never waits for the reader.
        h.scan.page.reset_flags(kProducing);
        h.scan.page.scan_status = SANE_STATUS_EOF;
        change_phase(h.scan, {ScanPhase::cancelled}, ScanPhase::starting);
        h.scan.page.process_error = 0;
        h.scan.page.image_produce = 0;
        h.scan.page.image_read = 0;
        h.scan.page.imagedata_start = 0;
        h.scan.page.imagedata_end = -1;
    }
};

uint8_t g_lookup[256];

void* nothing(void*) {
    return nullptr;
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Processing(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) page.run();
    set_bytes(state, page.device.size());
    state.SetLabel(std::string(kModeNames[state.range(0)]) + " scale " +
                   std::to_string(page.handle.scan.page.plan.scale_type));
}

void BM_Job(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) page.run_job();
    set_bytes(state, page.device.size() * kJobPages);
}

// The job's stages on one thread with no hand-offs: what the pipeline's
// threads cost on top of them is the job's figure against this one.
void BM_Producer(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // A baseline that made another image would measure other work. Both
    // start from the same device bytes: the correction works on them in
    // place.
    std::vector<uint8_t> threaded;
    std::vector<uint8_t> alone;
    const std::vector<uint8_t> device = page.device;
    page.run_job();
    std::copy(device.begin(), device.end(), page.device.begin());
    page.next_page_of_job();
    page.page(&threaded);
    std::copy(device.begin(), device.end(), page.device.begin());
    page.next_page_of_job();
    page.page_alone(&alone);
    if (threaded.empty() || threaded != alone) {
        state.SkipWithError("the one-thread stages make another image than the pipeline");
        return;
    }
    for (auto _ : state) page.run_job_alone();
    set_bytes(state, page.device.size() * kJobPages);
}

// A pipeline thread's start and join, as every page pays them twice.
void BM_ThreadStartJoin(benchmark::State& state) {
    ScanThread thread;
    for (auto _ : state) {
        thread.start(nothing, nullptr);
        thread.join();
    }
}

void BM_Memcpy(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> copy(page.device.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.device.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    set_bytes(state, page.device.size());
}

void BM_Lookup(benchmark::State& state) {
    PageFixture page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        for (uint8_t* line : page.lines)
            byte_lookup::apply(g_lookup, line, page.handle.scan.page.plan.dev_line_len);
        benchmark::DoNotOptimize(page.device.data());
    }
    set_bytes(state, page.device.size());
}

void BM_ColorMatch(benchmark::State& state) {
    PageFixture page(2, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ColorMatch(g_colour_tables.colour.get(), page.device.data(), page.device.data(),
                   static_cast<uint32_t>(page.device.size() / 3));
        benchmark::DoNotOptimize(page.device.data());
    }
    set_bytes(state, page.device.size());
}

// The unscaled page's stages in one thread with no hand-over between them:
// each device line into a slot of a ring the size of the default image
// budget (ColorMatch for colour, the byte lookup for grey), the ring out to
// the delivery buffer in its blocks. What the pipeline loses against this is
// its threads' hand-over and per-page costs; what this loses against the
// bare kernel is the two copies the ring and the delivery make.
void BM_StagesInline(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    PageFixture page(mode, static_cast<int>(state.range(1)));
    const std::size_t line = page.handle.scan.page.plan.dev_line_len;
    const std::size_t ring_lines = std::max<std::size_t>(1, g_image_mem_limit / line);
    std::vector<uint8_t> ring(ring_lines * line);
    for (auto _ : state) {
        std::size_t slot = 0;
        std::size_t pending = 0;
        for (uint8_t* device : page.lines) {
            uint8_t* target = ring.data() + slot * line;
            if (mode == 2) {
                ColorMatch(g_colour_tables.colour.get(), device, target,
                           static_cast<uint32_t>(line / 3));
            } else {
                std::memcpy(target, device, line);
                byte_lookup::apply(g_lookup, target, static_cast<uint32_t>(line));
            }
            ++pending;
            if (++slot == ring_lines || pending * line + line > page.out.size()) {
                const std::size_t first = slot - pending;
                std::memcpy(page.out.data(), ring.data() + first * line, pending * line);
                benchmark::DoNotOptimize(page.out.data());
                pending = 0;
                if (slot == ring_lines) slot = 0;
            }
        }
        std::memcpy(page.out.data(), ring.data() + (slot - pending) * line, pending * line);
        benchmark::DoNotOptimize(page.out.data());
    }
    set_bytes(state, page.device.size());
}

// Baselines per mode and device resolution, then the processing thread at
// every resolution, a single page and a job's pages. The figures are per
// device byte.
void register_all() {
    for (int mode : kModes) {
        for (int device : kDeviceResolutions) {
            benchmark::RegisterBenchmark("baseline/memcpy", BM_Memcpy)
                ->Args({mode, device})
                ->UseRealTime();
            benchmark::RegisterBenchmark("baseline/lookup", BM_Lookup)
                ->Args({mode, device})
                ->UseRealTime();
            if (mode != 0) {
                benchmark::RegisterBenchmark("stages_inline", BM_StagesInline)
                    ->Args({mode, device})
                    ->UseRealTime();
            }
        }
        for (int resolution : kResolutions) {
            benchmark::RegisterBenchmark("processing", BM_Processing)
                ->Args({mode, resolution})
                ->UseRealTime();
            benchmark::RegisterBenchmark("job", BM_Job)->Args({mode, resolution})->UseRealTime();
            benchmark::RegisterBenchmark("producer", BM_Producer)
                ->Args({mode, resolution})
                ->UseRealTime();
        }
    }
    for (int device : kDeviceResolutions)
        benchmark::RegisterBenchmark("baseline/ColorMatch", BM_ColorMatch)
            ->Arg(device)
            ->UseRealTime();
    benchmark::RegisterBenchmark("thread/start_join", BM_ThreadStartJoin)->UseRealTime();
}

// Prints each processing figure as a ratio of its baselines.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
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
            std::string m = "/";
            m += std::to_string(mode);
            for (int resolution : kResolutions) {
                const char* device = resolution < 450 ? "/300" : "/600";
                const double bare = mode == 2 ? rates_[std::string("baseline/ColorMatch") + device]
                                              : rates_[std::string("baseline/lookup") + m + device];
                std::string args = m;
                args += '/';
                args += std::to_string(resolution);
                const double page = rates_[std::string("processing") + args];
                const double job = rates_[std::string("job") + args];
                const double alone = rates_[std::string("producer") + args];
                std::printf(
                    "  %-6s %3d dpi: page %8.1f MB/s %.2fx kernel, job %8.1f MB/s %.2fx kernel "
                    "%.2fx one thread\n",
                    kModeNames[mode], resolution, page / 1e6, page / bare, job / 1e6, job / bare,
                    job / alone);
            }
        }
    }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    auto reversed = std::make_shared<GammaTable>();
    for (int n = 0; n < 256; ++n) {
        g_lookup[n] = static_cast<uint8_t>(255 - n);
        (*reversed)[static_cast<std::size_t>(n)] = static_cast<uint8_t>(255 - n);
    }
    g_grey_tables = grey_page_tables(reversed, ToneCurve{});
    g_colour_tables = colour_page_tables(
        shared_color_match("CMADFCRF-ulmar.bmp", VELMO_STAGED_COLOR_MATCH), ToneCurve{});
    register_all();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
