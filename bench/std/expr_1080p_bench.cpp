// std.Expr at 1920x1080 against a hand-written C++ loop doing the same
// work on the same frames, in the same run: a 3x3 blur written with pixel
// access (Gray8), a one-clip and a two-clip threshold (Gray8) and a
// trigonometric expression (GrayS).  bench/python/expr_vs_numpy.py runs this binary and
// adds the same operations in numpy.
#include "framehost/host.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Measures frames per second of expressions evaluated by the host's Expr and of C++ loops that
// compute the same formulas. Each benchmark function hands its expression to runExpr or its loop
// body to runHand; both fill their inputs through randomFrames with the same seeds before timing
// starts, so the two sides see identical samples. An expression and its loop must change together,
// or the two figures no longer describe the same work.
constexpr int kW = 1920, kH = 1080, kFrames = 4;

// Postfix: nine samples, eight additions and one division, ordered so that the stack never holds
// more than two values.
const char *const kBlur =
    "x[-1,-1] x[0,-1] + x[1,-1] + x[-1,0] + x + x[1,0] + x[-1,1] + x[0,1] + x[1,1] + 9 /";
const char *const kBinarize = "x 128 > 255 0 ?";
// The same pictures from the float lanes: a constant that is not integral
// keeps the expression off the integer lanes.
const char *const kBinarizeFloatLanes = "x 128.5 > 255 0 ?";
// The comparison is strict: 110 against 100 differs by exactly 10 and gives 0, while 111 against
// 100 gives 255.
const char *const kThreshold = "x y - abs 10 > 255 0 ?";
// The sine times the cosine lies in -1 to 1, so halving it and adding 0.5 puts the output in 0 to
// 1.
const char *const kTrig = "x 0.05 * sin y 0.05 * cos * 0.5 * 0.5 +";

// Frames of random samples (a few, so the cache does not hold the answer).
std::vector<fh::Frame> randomFrames(const fh::Core &core, const VSVideoFormat &fmt, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<fh::Frame> frames;
    for (int i = 0; i < kFrames; ++i) {
        fh::Frame f = core.new_frame(fmt, kW, kH);
        for (int y = 0; y < kH; ++y) {
            if (fmt.sampleType == stFloat) {
                float *row = f.write_row<float>(0, y);
                // Quarter steps from 0 to 249.75, which the 0.05 in kTrig turns into angles up to
                // about 12.5 radians, nearly two full turns.
                for (int x = 0; x < kW; ++x) row[x] = float(rng() % 1000) * 0.25f;
            } else {
                uint8_t *row = f.write_row<uint8_t>(0, y);
                for (int x = 0; x < kW; ++x) row[x] = uint8_t(rng());
            }
        }
        frames.push_back(f);
    }
    return frames;
}

void runExpr(benchmark::State &state, bool isFloat, const char *expr, int numClips) {
    fh::Core core(1);
    VSVideoFormat fmt = isFloat ? core.query_format(cfGray, stFloat, 32) : core.query_format(cfGray, stInteger, 8);
    fh::Map args;
    for (int i = 0; i < numClips; ++i) {
        // Seeds 1 and 2 give two clips different pictures; with equal seeds x - y would be 0
        // everywhere and the threshold would never pass.
        fh::Clip src = core.clip_from_frames(randomFrames(core, fmt, unsigned(i + 1)));
        // A long clip over the few frames: every request is a new frame for Expr.
        args.append("clips", core.clip("std", "Loop", fh::Map().set("clip", src).set("times", 1000000)));
    }
    args.set("expr", expr);
    fh::Clip out = core.clip("std", "Expr", args);
    int n = 0;
    // The number rises with each iteration and does not wrap: four frames looped 1000000 times
    // leave 4000000 to ask for.
    for (auto _ : state) benchmark::DoNotOptimize(out.frame(n++).get());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(expr);
}

// The hand-written loops read the same host frames and write a new one, as
// a filter would.
template <typename Body>
void runHand(benchmark::State &state, bool isFloat, int numClips, Body body) {
    fh::Core core(1);
    VSVideoFormat fmt = isFloat ? core.query_format(cfGray, stFloat, 32) : core.query_format(cfGray, stInteger, 8);
    std::vector<std::vector<fh::Frame>> clips;
    for (int i = 0; i < numClips; ++i) clips.push_back(randomFrames(core, fmt, unsigned(i + 1)));
    int n = 0;
    for (auto _ : state) {
        // Allocated inside the loop, so every iteration pays for a new destination frame as well
        // as for the arithmetic.
        fh::Frame dst = core.new_frame(fmt, kW, kH);
        // With one clip, numClips - 1 is 0 and both inputs are the same frame, which one-input
        // bodies ignore by leaving the second parameter unnamed. numClips must be at least 1.
        body(clips[0][size_t(n % kFrames)], clips[size_t(numClips - 1)][size_t(n % kFrames)], dst);
        benchmark::DoNotOptimize(dst.get());
        ++n;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Clamps to 0..255, then rounds by adding 0.5 and truncating. The clamp has to come first, because
// converting an out-of-range float to uint8_t is undefined. 1148 / 9 is about 127.56, becomes
// 128.06 and ends as 128; 255 becomes 255.5 and still fits. NaN fails the first comparison and
// gives 0.
inline uint8_t toU8(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return uint8_t(v + 0.5f);
}

void BM_Expr_Blur3x3(benchmark::State &state) { runExpr(state, false, kBlur, 1); }
void BM_Hand_Blur3x3(benchmark::State &state) {
    runHand(state, false, 1, [](const fh::Frame &src, const fh::Frame &, fh::Frame &dst) {
        for (int y = 0; y < kH; ++y) {
            // Rows outside the picture repeat the edge row: at y = 0, r0 and r1 are the same row.
            const uint8_t *r0 = src.row<uint8_t>(0, std::max(y - 1, 0));
            const uint8_t *r1 = src.row<uint8_t>(0, y);
            const uint8_t *r2 = src.row<uint8_t>(0, std::min(y + 1, kH - 1));
            uint8_t *out = dst.write_row<uint8_t>(0, y);
            // Clamps the column neighbours too, so at x = 0 column 0 counts twice. Only the first
            // and last pixel go through it; the loop between them starts at 1 and stops before kW
            // - 1, which keeps x - 1 and x + 1 in range without a test.
            auto at = [&](int x) {
                int l = std::max(x - 1, 0), r = std::min(x + 1, kW - 1);
                float s = float(r0[l]) + float(r0[x]) + float(r0[r]) + float(r1[l]) + float(r1[x]) + float(r1[r]) +
                          float(r2[l]) + float(r2[x]) + float(r2[r]);
                return toU8(s / 9.0f);
            };
            out[0] = at(0);
            for (int x = 1; x < kW - 1; ++x) {
                float s = float(r0[x - 1]) + float(r0[x]) + float(r0[x + 1]) + float(r1[x - 1]) + float(r1[x]) +
                          float(r1[x + 1]) + float(r2[x - 1]) + float(r2[x]) + float(r2[x + 1]);
                out[x] = toU8(s / 9.0f);
            }
            out[kW - 1] = at(kW - 1);
        }
    });
}

void BM_Expr_Binarize(benchmark::State &state) { runExpr(state, false, kBinarize, 1); }
// Samples are whole numbers, so 129 is the first to pass whether the limit is 128 or 128.5.
void BM_Expr_BinarizeFloatLanes(benchmark::State &state) { runExpr(state, false, kBinarizeFloatLanes, 1); }
void BM_Hand_Binarize(benchmark::State &state) {
    runHand(state, false, 1, [](const fh::Frame &a, const fh::Frame &, fh::Frame &dst) {
        for (int y = 0; y < kH; ++y) {
            const uint8_t *x = a.row<uint8_t>(0, y);
            uint8_t *out = dst.write_row<uint8_t>(0, y);
            for (int i = 0; i < kW; ++i) out[i] = x[i] > 128 ? 255 : 0;
        }
    });
}

void BM_Expr_Threshold(benchmark::State &state) { runExpr(state, false, kThreshold, 2); }
void BM_Hand_Threshold(benchmark::State &state) {
    runHand(state, false, 2, [](const fh::Frame &a, const fh::Frame &b, fh::Frame &dst) {
        for (int y = 0; y < kH; ++y) {
            const uint8_t *x = a.row<uint8_t>(0, y), *z = b.row<uint8_t>(0, y);
            uint8_t *out = dst.write_row<uint8_t>(0, y);
            // The difference is taken in int so that it can go negative before abs: 5 - 20 is -15,
            // then 15, and gives 255.
            for (int i = 0; i < kW; ++i) out[i] = std::abs(int(x[i]) - int(z[i])) > 10 ? 255 : 0;
        }
    });
}

void BM_Expr_Trig(benchmark::State &state) { runExpr(state, true, kTrig, 2); }
void BM_Hand_Trig(benchmark::State &state) {
    runHand(state, true, 2, [](const fh::Frame &a, const fh::Frame &b, fh::Frame &dst) {
        for (int y = 0; y < kH; ++y) {
            const float *x = a.row<float>(0, y), *z = b.row<float>(0, y);
            float *out = dst.write_row<float>(0, y);
            // The f suffixes keep the arithmetic and the sin and cos overloads in float; a double
            // constant would move the work to double.
            for (int i = 0; i < kW; ++i) out[i] = std::sin(x[i] * 0.05f) * std::cos(z[i] * 0.05f) * 0.5f + 0.5f;
        }
    });
}

// Real time drives the iteration count and the fps rate; the calling thread's processor time would
// miss work done for it on another thread.
BENCHMARK(BM_Expr_Blur3x3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hand_Blur3x3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Expr_Binarize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Expr_BinarizeFloatLanes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hand_Binarize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Expr_Threshold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hand_Threshold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Expr_Trig)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hand_Trig)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
