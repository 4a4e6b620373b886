// AVX2 versions of the SAD and block-sum kernels for widths that are a
// multiple of 4: one vector of four doubles per four column lanes of the
// reference (two for widths of 8 and more), added in the same order, so
// results are identical.
#include "block_kernels_avx2.hpp"

#include <immintrin.h>


namespace {

__attribute__((target("avx2"))) inline __m256d Widen(const float *p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

__attribute__((target("avx2"))) inline __m256d AbsDiff(const float *s, const float *r) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(Widen(s), Widen(r)));
}

__attribute__((target("avx2"))) inline double SumLanes(__m256d acc) {
    alignas(32) double l[4];
    _mm256_store_pd(l, acc);
    return (l[0] + l[1]) + (l[2] + l[3]);
}

template <int W, int H>
__attribute__((target("avx2"))) double Sad_AVX2(const uint8_t *src, intptr_t srcPitch, const uint8_t *ref,
                                                intptr_t refPitch) {
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    for (int y = 0; y < H; ++y) {
        const float *s = reinterpret_cast<const float *>(src + srcPitch * y);
        const float *r = reinterpret_cast<const float *>(ref + refPitch * y);
        if constexpr (W == 4) {
            lo = _mm256_add_pd(lo, AbsDiff(s, r));
        } else {
            for (int x = 0; x < W; x += 8) {
                lo = _mm256_add_pd(lo, AbsDiff(s + x, r + x));
                hi = _mm256_add_pd(hi, AbsDiff(s + x + 4, r + x + 4));
            }
        }
    }
    if constexpr (W == 4) return SumLanes(lo);
    else return SumLanes(lo) + SumLanes(hi);
}

template <int W, int H>
__attribute__((target("avx2"))) double Luma_AVX2(const uint8_t *src, intptr_t srcPitch) {
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    for (int y = 0; y < H; ++y) {
        const float *s = reinterpret_cast<const float *>(src + srcPitch * y);
        if constexpr (W == 4) {
            lo = _mm256_add_pd(lo, Widen(s));
        } else {
            for (int x = 0; x < W; x += 8) {
                lo = _mm256_add_pd(lo, Widen(s + x));
                hi = _mm256_add_pd(hi, Widen(s + x + 4));
            }
        }
    }
    if constexpr (W == 4) return SumLanes(lo);
    else return SumLanes(lo) + SumLanes(hi);
}

} // namespace

bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }

void InstallAvx2BlockKernels(BlockKernelTables &t) {
    ForEachBlockSize<kBlockSizes>(
        [&]<int W, int H>() {
            if constexpr (W % 4 == 0) t.sads[W][H] = &Sad_AVX2<W, H>;
        });
    ForEachBlockSize<kLumaSizes>(
        [&]<int W, int H>() {
            if constexpr (W % 4 == 0) t.lumas[W][H] = &Luma_AVX2<W, H>;
        });
}
