// Scheduler costs: the overhead of one frame request through a chain of
// trivial 64x64 filters, and how a CPU-bound parallel filter scales from 1
// to N workers (printed as speed-up ratios measured in this run).
#include "framehost/host.hpp"
#include "in_flight.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

using fh::api;

// A source serving one prepared frame for every frame number.
struct OneFrame {
    const VSFrame *frame;
};

const VSFrame *VS_CC one_get(int, int reason, void *inst, void **, VSFrameContext *, VSCore *, const VSAPI *vsapi) {
    return reason == arInitial ? vsapi->addFrameRef(static_cast<OneFrame *>(inst)->frame) : nullptr;
}

void VS_CC one_free(void *inst, VSCore *, const VSAPI *vsapi) {
    vsapi->freeFrame(static_cast<OneFrame *>(inst)->frame);
    delete static_cast<OneFrame *>(inst);
}

// Trivial pass-through: requests frame n and returns it as it is.
const VSFrame *VS_CC pass_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *, const VSAPI *vsapi) {
    VSNode *in = static_cast<VSNode *>(inst);
    if (reason == arInitial) { vsapi->requestFrameFilter(n, in, ctx); return nullptr; }
    return reason == arAllFramesReady ? vsapi->getFrameFilter(n, in, ctx) : nullptr;
}

void VS_CC pass_free(void *inst, VSCore *, const VSAPI *vsapi) { vsapi->freeNode(static_cast<VSNode *>(inst)); }

// CPU-bound: a fixed amount of arithmetic per frame over a 256x256 float frame.
const VSFrame *VS_CC work_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *core, const VSAPI *vsapi) {
    VSNode *in = static_cast<VSNode *>(inst);
    if (reason == arInitial) { vsapi->requestFrameFilter(n, in, ctx); return nullptr; }
    if (reason != arAllFramesReady) return nullptr;
    const VSFrame *src = vsapi->getFrameFilter(n, in, ctx);
    VSFrame *dst = vsapi->newVideoFrame(vsapi->getVideoFrameFormat(src), 256, 256, src, core);
    const float *s = reinterpret_cast<const float *>(vsapi->getReadPtr(src, 0));
    float *d = reinterpret_cast<float *>(vsapi->getWritePtr(dst, 0));
    ptrdiff_t stride = vsapi->getStride(src, 0) / 4;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            float v = s[y * stride + x];
            for (int k = 0; k < 64; k++) v = std::sqrt(v * v + 1.0f) * 0.999f;
            d[y * stride + x] = v;
        }
    vsapi->freeFrame(src);
    return dst;
}

fh::Clip source(const fh::Core &core, const VSVideoFormat &fmt, int size) {
    auto *one = new OneFrame{api()->newVideoFrame(&fmt, size, size, nullptr, core.get())};
    for (int p = 0; p < fmt.numPlanes; p++)
        std::memset(api()->getWritePtr(const_cast<VSFrame *>(one->frame), p), 0,
                    size_t(api()->getStride(one->frame, p) * api()->getFrameHeight(one->frame, p)));
    VSVideoInfo vi{fmt, 25, 1, size, size, 1 << 30};
    return fh::Clip::adopt(api()->createVideoFilter2("One", &vi, one_get, one_free, fmParallel, nullptr, 0, one, core.get()));
}

fh::Clip on_top(const fh::Core &core, const fh::Clip &in, VSFilterGetFrame get, bool cache) {
    VSNode *n = api()->createVideoFilter2("Pass", &in.info(), get, pass_free, fmParallel, nullptr, 0,
                                          api()->addNodeRef(in.get()), core.get());
    if (!cache) api()->setCacheMode(n, cmForceDisable);
    return fh::Clip::adopt(n);
}

using fh_bench::InFlight;

// One synchronous request at a time through `depth` uncached filters.
void BM_ChainLatency(benchmark::State &state) {
    int depth = int(state.range(0));
    fh::Core core(4);
    fh::Clip c = source(core, core.query_format(cfGray, stInteger, 8), 64);
    for (int i = 0; i < depth; i++) c = on_top(core, c, pass_get, false);
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c.frame(n++));
    // Seconds per filter of the chain, per request.
    state.counters["per_filter"] =
        benchmark::Counter(depth, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainLatency)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

// Many requests in flight through `depth` uncached filters on 8 workers.
void BM_ChainThroughput(benchmark::State &state) {
    int depth = int(state.range(0));
    fh::Core core(8);
    fh::Clip c = source(core, core.query_format(cfGray, stInteger, 8), 64);
    for (int i = 0; i < depth; i++) c = on_top(core, c, pass_get, false);
    InFlight r;
    int first = 0;
    for (auto _ : state) {
        r.run(c, first, 1000);
        first += 1000;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ChainThroughput)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

double frames_per_second(int threads, int frames) {
    fh::Core core(threads);
    fh::Clip c = on_top(core, source(core, core.query_format(cfGray, stFloat, 32), 256), work_get, false);
    InFlight r;
    r.run(c, 0, threads * 2); // warm-up: threads started, caches filled
    auto t0 = std::chrono::steady_clock::now();
    r.run(c, 1000, frames);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return frames / s;
}

void print_scaling() {
    int hw = int(std::thread::hardware_concurrency());
    // Best of three per count: the machine is shared, and a slow run says
    // more about the neighbours than about the scheduler.
    std::printf("\nParallel filter scaling (CPU-bound, 256x256 float, best of 3 runs):\n");
    std::printf("%8s %12s %10s %12s\n", "workers", "frames/s", "speed-up", "per worker");
    double base = 0;
    for (int t : {1, 2, 4, 8, 12, 15}) {
        if (t > hw) break;
        double fps = 0;
        for (int run = 0; run < 3; run++) fps = std::max(fps, frames_per_second(t, 40 * t));
        if (t == 1) base = fps;
        std::printf("%8d %12.1f %10.2f %12.2f\n", t, fps, fps / base, fps / base / t);
    }
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_scaling();
    return 0;
}
