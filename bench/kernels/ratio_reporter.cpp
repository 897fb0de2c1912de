/*
 * Collects one rate per benchmark name as runs are reported, then prints a table of each rate
 * divided by the baselines' rates. The division waits for Finalize because a baseline may run
 * after the benchmarks compared with it.
 */
#include "bench/kernels/ratio_reporter.h"

#include <cstdio>

namespace velmo::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        const auto bytes = run.counters.find("bytes_per_second");
        if (bytes == run.counters.end()) continue;
        const std::string name = run.benchmark_name();
        // The map sorts by name, so order_ keeps first-seen order; a repeated name replaces its
        // rate without adding a row.
        if (rate_.count(name) == 0) order_.push_back(name);
        rate_[name] = bytes->second.value / 1e6;
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n%-36s %10s", "kernel", "MB/s");
    for (const std::string& base : baselines_) std::printf("  x %-14s", base.c_str());
    std::printf("\n");
    for (const std::string& name : order_) {
        std::printf("%-36s %10.1f", name.c_str(), rate_[name]);
        for (const std::string& base : baselines_) {
            const auto b = rate_.find(base);
            // A baseline that recorded no rate gets a dash.
            if (b == rate_.end() || b->second <= 0) {
                std::printf("  %-16s", "-");
            } else {
                std::printf("  %-16.2f", rate_[name] / b->second);
            }
        }
        std::printf("\n");
    }
}

}  // namespace velmo::bench
