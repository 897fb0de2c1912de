// The console report followed by each benchmark's speed as a ratio to the
// baselines of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace velmo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // The baselines' benchmark names; every benchmark's rate is printed
    // divided by each baseline's.
    explicit RatioReporter(std::vector<std::string> baselines) : baselines_(std::move(baselines)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    std::vector<std::string> baselines_;
    std::vector<std::string> order_;
    std::map<std::string, double> rate_;  // MB/s of device data
};

}  // namespace velmo::bench
