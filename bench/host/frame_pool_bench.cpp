// Frame memory costs: new 1920x1080 frames written in full and freed, and
// std.Expr on a 1080p float clip, each on a core with the frame pool and on
// one without it (FH_NO_FRAME_POOL=1 at its creation), in the same run.
// Printed as frames per second and the pooled/unpooled ratio.
#include "framehost/host.hpp"
#include "in_flight.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using fh::api;

std::unique_ptr<fh::Core> make_core(bool pooled, int threads) {
    if (!pooled) ::setenv("FH_NO_FRAME_POOL", "1", 1);
    auto core = std::make_unique<fh::Core>(threads);
    ::unsetenv("FH_NO_FRAME_POOL");
    return core;
}

// A filter writes every byte of its output: the first touch is where fresh
// memory costs.
void new_written_frame(const fh::Core &core, const VSVideoFormat &fmt) {
    fh::Frame f = core.new_frame(fmt, 1920, 1080);
    for (int p = 0; p < fmt.numPlanes; p++)
        std::memset(f.write_ptr(p), 0x40, size_t(f.stride(p)) * size_t(f.height(p)));
    benchmark::DoNotOptimize(f.read_ptr(0));
}

VSVideoFormat format_of(const fh::Core &core, bool is_float) {
    return is_float ? core.query_format(cfGray, stFloat, 32) : core.query_format(cfYUV, stInteger, 8, 1, 1);
}

// Arguments: pooled (0/1), float (0: YUV420P8, 1: GrayS).
void BM_NewFrame1080(benchmark::State &state) {
    auto core = make_core(state.range(0) != 0, 1);
    VSVideoFormat fmt = format_of(*core, state.range(1) != 0);
    for (auto _ : state) new_written_frame(*core, fmt);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewFrame1080)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"pooled", "float"})->UseRealTime();

// The same from 8 threads at once, each keeping two frames alive (a filter's
// input and output): contention on the pool.
void BM_NewFrame1080Threads(benchmark::State &state) {
    auto core = make_core(state.range(0) != 0, 1);
    VSVideoFormat fmt = format_of(*core, state.range(1) != 0);
    constexpr int kThreads = 8, kPerThread = 50;
    for (auto _ : state) {
        std::vector<std::thread> ts;
        for (int t = 0; t < kThreads; t++)
            ts.emplace_back([&] {
                fh::Frame held = core->new_frame(fmt, 1920, 1080);
                for (int i = 0; i < kPerThread; i++) new_written_frame(*core, fmt);
            });
        for (auto &t : ts) t.join();
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_NewFrame1080Threads)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"pooled", "float"})->UseRealTime();

using fh_bench::InFlight;

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double new_frame_fps(bool pooled, bool is_float) {
    auto core = make_core(pooled, 1);
    VSVideoFormat fmt = format_of(*core, is_float);
    for (int i = 0; i < 5; i++) new_written_frame(*core, fmt);
    constexpr int kFrames = 300;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; i++) new_written_frame(*core, fmt);
    return kFrames / seconds_since(t0);
}

// Page faults per frame of the last expr_fps run.
double g_expr_faults = 0;

double expr_fps(bool pooled, int threads) {
    auto core = make_core(pooled, threads);
    uint32_t id = api()->queryVideoFormatID(cfGray, stFloat, 32, 0, 0, core->get());
    fh::Clip blank = core->clip("std", "BlankClip",
                                fh::Map().set("width", 1920).set("height", 1080).set("format", int64_t(id))
                                    .set("length", 100000).set("color", 0.5));
    fh::Clip expr = core->clip("std", "Expr", fh::Map().set("clips", blank).set("expr", "x 255 *"));
    InFlight r;
    // Past the default cache budget, so the measured frames see the steady
    // state: the cache full, evicting as fast as frames are made.
    r.run(expr, 0, 160, threads * 2);
    const int frames = std::max(120, 60 * threads);
    long faults0 = minor_faults();
    auto t0 = std::chrono::steady_clock::now();
    r.run(expr, 160, frames, threads * 2);
    double fps = frames / seconds_since(t0);
    g_expr_faults = double(minor_faults() - faults0) / frames;
    return fps;
}

template <typename F> double best_of_3(F f) {
    double best = 0;
    for (int i = 0; i < 3; i++) best = std::max(best, f());
    return best;
}

void print_ratios() {
    std::printf("\nFrame pool, same run, best of 3 (frames/s):\n");
    std::printf("%-34s %12s %12s %8s\n", "case", "no pool", "pool", "ratio");
    for (bool is_float : {false, true}) {
        double off = best_of_3([&] { return new_frame_fps(false, is_float); });
        double on = best_of_3([&] { return new_frame_fps(true, is_float); });
        std::printf("%-34s %12.1f %12.1f %8.2f\n", is_float ? "new 1080p GrayS frame, written" : "new 1080p YUV420P8 frame, written",
                    off, on, on / off);
    }
    for (int threads : {1, 8}) {
        double off = best_of_3([&] { return expr_fps(false, threads); });
        double faults_off = g_expr_faults;
        double on = best_of_3([&] { return expr_fps(true, threads); });
        char name[64];
        std::snprintf(name, sizeof name, "Expr \"x 255 *\" 1080p GrayS, %d thr", threads);
        std::printf("%-34s %12.1f %12.1f %8.2f   page faults/frame %.0f -> %.0f\n", name, off, on, on / off,
                    faults_off, g_expr_faults);
    }
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    return 0;
}
