// Runs the registered benchmarks, then prints "ours / peer" throughput
// ratios for every pair registered with add_ratio.  Both sides of a ratio
// come from the same run; with repetitions the medians are compared (run
// with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// on a busy machine).  Pairs timed by time_in_turn are printed in the same
// table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {

// Times ours and the peer call by call in turn, the order swapped every
// iteration, so that a change of the machine's load hits both alike: on a
// shared machine the ratios of separate benchmarks swing by half and more
// from run to run.  Reports the items per second of either side ("ours",
// "peer") and the median of the iterations' ratios ("ratio"); the time
// shown is that of both.
template <typename Ours, typename Peer>
void time_in_turn(benchmark::State &state, int64_t items, Ours &&ours, Peer &&peer) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](auto &&f) {
        const auto t0 = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    std::vector<double> ratios;
    double ours_s = 0, peer_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double a, b;
        if (ours_first) {
            a = seconds(ours);
            b = seconds(peer);
        } else {
            b = seconds(peer);
            a = seconds(ours);
        }
        ours_first = !ours_first;
        ours_s += a;
        peer_s += b;
        ratios.push_back(b / a);
        state.SetIterationTime(a + b);
    }
    if (ratios.empty()) return;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    const double n = double(items) * double(state.iterations());
    state.counters["ours"] = n / ours_s;
    state.counters["peer"] = n / peer_s;
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates; // name -> items per second
    struct Paired {
        double ours, peer, ratio;
    };
    std::map<std::string, Paired> paired; // benchmarks timed by time_in_turn
    std::vector<std::string> paired_order;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end()) {
                const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                const std::string name = run.run_name.function_name;
                if (!paired.count(name)) paired_order.push_back(name);
                if (median || run.repetitions <= 1 || !paired.count(name))
                    paired[name] = {run.counters.at("ours"), run.counters.at("peer"), ratio->second};
                continue;
            }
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
    auto header = [](const char *title, const char *other) {
        std::printf("\n%-52s %12s %12s %8s\n", title, "ours", other, "ratio");
    };
    auto row = [](const std::string &name, double ours, double them, double ratio) {
        std::printf("%-52s %12.1f %12.1f %8.2f\n", name.c_str(), ours / 1e6, them / 1e6, ratio);
    };
    auto table = [&](const char *title, const char *other, const std::vector<std::pair<std::string, std::string>> &rows) {
        if (rows.empty()) return;
        header(title, other);
        for (const auto &[ours, them] : rows) {
            auto a = reporter.rates.find(ours), b = reporter.rates.find(them);
            if (a == reporter.rates.end() || b == reporter.rates.end()) continue;
            row(ours, a->second, b->second, a->second / b->second);
        }
    };
    table("ours vs peer (megapixels per second)", "peer", pairs());
    if (!reporter.paired.empty()) {
        header("ours vs peer, timed in turn (megapixels per second)", "peer");
        for (const std::string &name : reporter.paired_order) {
            const auto &p = reporter.paired.at(name);
            row(name, p.ours, p.peer, p.ratio);
        }
    }
    table("ours vs our scalar reference (not a peer)", "reference", references());
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_ratio
