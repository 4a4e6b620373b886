// Runs the registered benchmarks, then prints "ours / peer" throughput
// ratios for every pair registered with add_ratio.  Both sides of a ratio
// come from the same run; with repetitions the medians are compared (run
// with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// on a busy machine).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates; // name -> items per second
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") rates[run.run_name.str()] = it->second;
            } else if (!rates.count(run.run_name.str()) || run.repetitions <= 1) {
                rates[run.run_name.str()] = it->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

inline std::vector<std::pair<std::string, std::string>> &pairs() {
    static std::vector<std::pair<std::string, std::string>> p;
    return p;
}

inline void add_ratio(const std::string &ours, const std::string &peer) { pairs().emplace_back(ours, peer); }

// Our own scalar reference is no peer: its ratios are printed apart.
inline std::vector<std::pair<std::string, std::string>> &references() {
    static std::vector<std::pair<std::string, std::string>> p;
    return p;
}

inline void add_reference(const std::string &ours, const std::string &reference) {
    references().emplace_back(ours, reference);
}

inline int run_main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto table = [&](const char *title, const char *other, const std::vector<std::pair<std::string, std::string>> &rows) {
        if (rows.empty()) return;
        std::printf("\n%-52s %12s %12s %8s\n", title, "ours", other, "ratio");
        for (const auto &[ours, them] : rows) {
            auto a = reporter.rates.find(ours), b = reporter.rates.find(them);
            if (a == reporter.rates.end() || b == reporter.rates.end()) continue;
            std::printf("%-52s %12.1f %12.1f %8.2f\n", ours.c_str(), a->second / 1e6, b->second / 1e6,
                        a->second / b->second);
        }
    };
    table("ours vs peer (megapixels per second)", "peer", pairs());
    table("ours vs our scalar reference (not a peer)", "reference", references());
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_ratio
