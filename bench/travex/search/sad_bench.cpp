// Speed of one 8x8 float SAD, next to the least time its double-precision
// arithmetic needs on this machine, and next to OpenCV's cv::norm(L1) of
// the same two blocks (same run); and of the multi-candidate SADs the
// search uses, one and two planes, with the AVX2 kernels next to the
// AVX-512 ones (each capped at what the CPU runs).
//
// The search's SAD of an 8x8 block in double precision is 64 float
// multiplications of a reference sample by 255 (the super clip is read
// unscaled), 64 widenings, 64 subtractions, 64 absolute values and 64
// additions in the fixed lane order: with AVX2, 16 vmulps (each with a
// load), 16 vcvtps2pd, 16 vsubpd, 16 vandpd and 16 vaddpd, plus a
// reduction shared by four candidates.  The source block is scaled and
// widened once per block, not per candidate.  `ArithmeticBound` runs
// exactly that instruction mix per
// candidate (eight independent accumulators, so only throughput limits
// it) and so measures the bound on this machine rather than assuming a
// port layout; `CycleClock` runs a chain of dependent integer additions
// (one cycle each) and gives the clock, to state the bound in cycles.
// On a Zen 3 core (two FP add pipes, vcvtps2pd ymm at one per cycle) the
// mix without the multiplications needs max(32 add-pipe operations / 2,
// 16 conversions / 1) = 16 cycles, about 5.3 ns at 3 GHz; the 16
// multiplications add to that (about a quarter, measured here), and
// `ArithmeticBound` includes them.
//
//   travex_sad_bench [--benchmark_filter=...]
#include "search/block_kernels.hpp"

#include "framehost/kit/kernels.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kAreaW = 80, kAreaH = 48;
constexpr int kCandidates = 16;   // positions cycled through, all inside the area

// A source block of n x n, widened and scaled as the search keeps it, and
// candidates in a reference area, two planes of each (U and V).
struct Blocks {
    int n;
    std::vector<float> src, srcV;
    std::vector<double> wide, wideV;
    std::vector<float> area = std::vector<float>(size_t(kAreaW) * kAreaH);
    std::vector<float> areaV = std::vector<float>(size_t(kAreaW) * kAreaH);
    const uint8_t *refs[kCandidates], *refsV[kCandidates];
    explicit Blocks(int n_ = 8)
        : n(n_), src(size_t(n) * n), srcV(src.size()), wide(src.size()), wideV(src.size()) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(0.0f, 255.0f);
        for (auto *plane : {&src, &srcV, &area, &areaV})
            for (float &v : *plane) v = d(rng);
        for (size_t i = 0; i < src.size(); ++i) {
            wide[i] = double(ScaledSample(src[i]));
            wideV[i] = double(ScaledSample(srcV[i]));
        }
        for (int i = 0; i < kCandidates; ++i) {
            const size_t at = size_t((3 * i) % 20) * kAreaW + (5 * i) % 50;
            refs[i] = reinterpret_cast<const uint8_t *>(&area[at]);
            refsV[i] = reinterpret_cast<const uint8_t *>(&areaV[at + kAreaW + 1]);
        }
    }
    const uint8_t *srcBytes() const { return reinterpret_cast<const uint8_t *>(src.data()); }
    static constexpr intptr_t kAreaPitch = kAreaW * 4;
};

void OneCandidate(benchmark::State &state, SADFunction sad) {
    Blocks b;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sad(b.srcBytes(), 32, b.refs[i], Blocks::kAreaPitch));
        i = (i + 1) % kCandidates;
    }
    state.SetItemsProcessed(state.iterations());
}

void Reference(benchmark::State &state) { OneCandidate(state, ReferenceBlockKernels().sads[8][8]); }
void Fastest(benchmark::State &state) { OneCandidate(state, FastestBlockKernels().sads[8][8]); }

// The tables of one level, capped at what the CPU runs: the first
// argument of the benchmarks below (0 scalar, 1 AVX2, 2 AVX-512).
const BlockKernelTables &Level(const benchmark::State &state) {
    return BlockKernelsUpTo(fh::kit::CpuLevel(state.range(0)));
}

// Candidates per call as the search hands them over, score(blocks, tables,
// first, count, out) scoring them; items are candidates.  Arguments: level,
// block size, candidates per call.
template <typename Score>
void Candidates(benchmark::State &state, Score &&score) {
    const int n = int(state.range(1)), count = int(state.range(2));
    const Blocks b(n);
    const BlockKernelTables &tables = Level(state);
    double out[kCandidates];
    int i = 0;
    for (auto _ : state) {
        score(b, tables, i, count, out);
        benchmark::DoNotOptimize(out);
        i = (i + count) % (kCandidates - count + 1);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void Multi(benchmark::State &state) {
    Candidates(state, [](const Blocks &b, const BlockKernelTables &t, int i, int count, double *out) {
        t.scaledSadMultis[b.n][b.n](b.wide.data(), b.refs + i, Blocks::kAreaPitch, count, out);
    });
}

// The two-plane form, U and V of each candidate.
void PairMulti(benchmark::State &state) {
    Candidates(state, [](const Blocks &b, const BlockKernelTables &t, int i, int count, double *out) {
        t.scaledSadPairMultis[b.n][b.n](b.wide.data(), b.wideV.data(), b.refs + i, b.refsV + i, Blocks::kAreaPitch,
                                        Blocks::kAreaPitch, count, out);
    });
}

void OpenCvNormL1(benchmark::State &state) {
    cv::setNumThreads(1);
    Blocks b;
    const cv::Mat src(8, 8, CV_32F, b.src.data());
    const cv::Mat area(kAreaH, kAreaW, CV_32F, b.area.data());
    std::vector<cv::Mat> refs;
    for (int i = 0; i < kCandidates; ++i) refs.push_back(area(cv::Rect((5 * i) % 50, (3 * i) % 20, 8, 8)));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::norm(src, refs[size_t(i)], cv::NORM_L1));
        i = (i + 1) % kCandidates;
    }
    state.SetItemsProcessed(state.iterations());
}

#if defined(__x86_64__)
// One candidate's worth of the SAD's instructions: load-and-scale, widen,
// subtract the widened source (from memory), absolute value, accumulate.
#define FH_SAD_STEP(t, a, off)                                                                                      \
    "vmulps " #off "(%[r]), %%xmm6, %%xmm" #t "\n\t"                                                                \
    "vcvtps2pd %%xmm" #t ", %%ymm" #t "\n\t"                                                                        \
    "vsubpd " #off "*2(%[s]), %%ymm" #t ", %%ymm" #t "\n\t"                                                         \
    "vandpd %%ymm7, %%ymm" #t ", %%ymm" #t "\n\t"                                                                   \
    "vaddpd %%ymm" #t ", %%ymm" #a ", %%ymm" #a "\n\t"

void ArithmeticBound(benchmark::State &state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    alignas(32) static float ref[64] = {};
    alignas(32) static double src[128] = {};
    alignas(32) static const double absMask[4] = {0, 0, 0, 0};
    alignas(16) static const float scale[4] = {255, 255, 255, 255};
    for (auto _ : state) {
        asm volatile("vmovapd %[m], %%ymm7\n\t"
                     "vmovaps %[k], %%xmm6\n\t"
                     FH_SAD_STEP(0, 8, 0) FH_SAD_STEP(1, 9, 16) FH_SAD_STEP(2, 10, 32) FH_SAD_STEP(3, 11, 48)
                     FH_SAD_STEP(4, 12, 64) FH_SAD_STEP(5, 13, 80) FH_SAD_STEP(0, 14, 96) FH_SAD_STEP(1, 15, 112)
                     FH_SAD_STEP(2, 8, 128) FH_SAD_STEP(3, 9, 144) FH_SAD_STEP(4, 10, 160) FH_SAD_STEP(5, 11, 176)
                     FH_SAD_STEP(0, 12, 192) FH_SAD_STEP(1, 13, 208) FH_SAD_STEP(2, 14, 224) FH_SAD_STEP(3, 15, 240)
                     :
                     : [r] "r"(ref), [s] "r"(src), [m] "m"(absMask), [k] "m"(scale)
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                       "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    }
    state.SetItemsProcessed(state.iterations());
}
#undef FH_SAD_STEP

// 100 dependent one-cycle additions per iteration: items per second is
// the clock in cycles per second.
void CycleClock(benchmark::State &state) {
    uint64_t v = 0;
    for (auto _ : state) {
        asm volatile(".rept 100\n\taddq $1, %0\n\t.endr" : "+r"(v));
    }
    benchmark::DoNotOptimize(v);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(ArithmeticBound);
BENCHMARK(CycleClock);
#endif

} // namespace

BENCHMARK(Reference);
BENCHMARK(Fastest);
BENCHMARK(Multi)->ArgNames({"level", "size", "count"})->ArgsProduct({{1, 2}, {8, 16}, {2, 4, 8, 12}});
BENCHMARK(PairMulti)->ArgNames({"level", "size", "count"})->ArgsProduct({{1, 2}, {4, 8}, {1, 2, 4, 8}});
BENCHMARK(OpenCvNormL1);

BENCHMARK_MAIN();
