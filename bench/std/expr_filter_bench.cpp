// std.Expr through the host at 1920x1080: frames per second of the
// toolkit's scaling expression on float video and of a two-clip integer
// expression, one request at a time, against a plain copy (Expr "x" into
// another format) measured in the same run.
#include "framehost/host.hpp"

#include <benchmark/benchmark.h>

namespace {

void runExpr(benchmark::State &state, int64_t format, const char *expr, int numClips, int64_t outFormat) {
    fh::Core core(1);
    fh::Clip src = core.clip("std", "BlankClip",
                             fh::Map().set("width", 1920).set("height", 1080).set("format", format).set("length", 100000));
    fh::Map args;
    for (int i = 0; i < numClips; ++i) args.append("clips", src);
    args.set("expr", expr);
    if (outFormat) args.set("format", outFormat);
    fh::Clip out = core.clip("std", "Expr", args);
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(out.frame(n++).get());
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExprScaleFloat(benchmark::State &state) { runExpr(state, pfGrayS, "x 255 *", 1, 0); }
void BM_ExprTwoClips8(benchmark::State &state) { runExpr(state, pfYUV420P8, "x y + 2 / 16 max", 2, 0); }
void BM_ExprCopyFloatTo16(benchmark::State &state) { runExpr(state, pfGrayS, "x", 1, pfGray16); }

BENCHMARK(BM_ExprScaleFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExprTwoClips8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExprCopyFloatTo16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
