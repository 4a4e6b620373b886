// Super frames per second at 1920×1080 4:2:0 float with the default
// arguments (pel 2, sharp 2, rfilter 2, pads 8), next to a plain memory copy
// of as many bytes as one super frame holds, measured in the same run.
#include "super/plane_geometry.h"
#include "super/super_frame_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Each benchmark builds its own Setup for the pel it is given, outside the timed loop, and then
// repeats either BuildOne or a memcpy of equally many bytes. BuildOne only wraps the buffers in
// plane views and calls the builder, so the loop measures the build itself. The two families meet
// again in RatioReporter, which keeps times by run name and pairs them by the pel suffix after the
// last run.
constexpr int kWidth = 1920, kHeight = 1080, kPad = 8;

// Plane buffers laid out as the host lays out frames: 64-byte strides.
struct Planes {
    std::vector<std::vector<float>> data;
    int stride[3];
    int rows[3];
    Planes(const int widths[3], const int heights[3]) : data(3) {
        for (int p = 0; p < 3; p++) {
            // Rounds the row size in bytes up to a multiple of 64. A row of 968 floats is 3872
            // bytes and gets a stride of 3904; 1920 floats are 7680 bytes, already a multiple.
            stride[p] = (widths[p] * 4 + 63) / 64 * 64;
            rows[p] = heights[p];
            data[size_t(p)].assign(size_t(stride[p] / 4) * size_t(heights[p]), 0.0f);
        }
    }
    // Counts whole strides, row padding included. The copy benchmark sizes its buffers by this
    // figure, so both sides report the same number of bytes per iteration.
    size_t bytes() const {
        size_t n = 0;
        for (int p = 0; p < 3; p++) n += size_t(stride[p]) * size_t(rows[p]);
        return n;
    }
};

struct Setup {
    SuperFrameLayout layout;
    Planes source;
    Planes output;

    static Setup Make(int pel) {
        const int levels = MaxPyramidLevels(kWidth, kHeight, 2, 2, kPad, kPad);
        const int superWidth = kWidth + 2 * kPad;
        const int superHeight = int(PlaneSuperOffset(false, kHeight, levels, pel, kPad, 1, 2));
        const int sw[3] = {kWidth, kWidth / 2, kWidth / 2}, sh[3] = {kHeight, kHeight / 2, kHeight / 2};
        const int ow[3] = {superWidth, superWidth / 2, superWidth / 2};
        // An odd super height is raised by one row so that the half-height chroma planes come out
        // exact: 1081 would become 1082 and give 541 chroma rows.
        const int oh[3] = {superHeight + superHeight % 2, (superHeight + superHeight % 2) / 2,
                           (superHeight + superHeight % 2) / 2};
        // The layout is filled by position, so these values must stay in the order in which
        // SuperFrameLayout declares its fields.
        Setup s{{{kWidth, kHeight, kPad, kPad, pel, 7, levels, 2, 2}, 2, 2}, Planes(sw, sh), Planes(ow, oh)};
        // The fixed seed gives every Setup the same source samples, which keeps runs comparable.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (auto &plane : s.source.data)
            for (float &v : plane) v = value(rng);
        return s;
    }
};

void BuildOne(Setup &s) {
    ReadPlane source[3];
    WritePlane output[3];
    for (int p = 0; p < 3; p++) {
        // The views point into the vectors of s and own nothing, so s must outlive the build.
        // Strides are passed in bytes although the data are floats.
        source[p] = {reinterpret_cast<const uint8_t *>(s.source.data[size_t(p)].data()), s.source.stride[p]};
        output[p] = {reinterpret_cast<uint8_t *>(s.output.data[size_t(p)].data()), s.output.stride[p],
                     s.output.rows[p]};
    }
    BuildSuperFrame(s.layout, source, output, nullptr, false);
}

void BM_Super(benchmark::State &state) {
    Setup s = Setup::Make(int(state.range(0)));
    for (auto _ : state) {
        BuildOne(s);
        // Makes the compiler treat the written memory as observed, so it can't drop the stores of
        // an iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.output.bytes()));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CopyOfSuperFrameBytes(benchmark::State &state) {
    Setup s = Setup::Make(int(state.range(0)));
    // Both buffers are filled on construction, so their memory has been touched before timing
    // starts.
    std::vector<uint8_t> from(s.output.bytes(), 1), to(s.output.bytes());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The argument becomes the "/2" style suffix of the run name that Finalize looks up. Both families
// need the same arguments and the same time unit for the ratio to hold.
BENCHMARK(BM_Super)->Arg(2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOfSuperFrameBytes)->Arg(2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, how many copies of its output one Super
// frame costs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // A later run of the same name overwrites the earlier one, so without a mean the last time
        // counts.
        for (const Run &run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int pel : {1, 2, 4}) {
            const std::string arg = "/" + std::to_string(pel);
            // With repetitions, the means; otherwise the single runs.
            const double super = Time("BM_Super" + arg), copy = Time("BM_CopyOfSuperFrameBytes" + arg);
            // Time gives 0 for a run that did not take place, for example one filtered out on the
            // command line. Skipping it also avoids a division by zero.
            if (super <= 0 || copy <= 0) continue;
            std::printf("pel %d: Super takes %.2f times a copy of its output (%.2f ms against %.2f ms)\n", pel,
                        super / copy, super, copy);
        }
    }

private:
    double Time(const std::string &name) const {
        for (const std::string &key : {name + "_mean", name}) {
            auto it = times_.find(key);
            if (it != times_.end()) return it->second;
        }
        return 0;
    }
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
