#pragma once

// The console reporter of the benchmarks that print a ratio against their reference.

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace zs::bench {

/// Prints the runs as usual and remembers their real times, by benchmark name, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            m_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    /// The time of the named run ("BM_Name/real_time"), or 0 when it did not run.
    double ms(const std::string& name) const {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace zs::bench
