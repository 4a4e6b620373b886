// AVX2 resize passes.  The vertical pass is the reference body compiled for
// AVX2 (a plain loop the vectoriser handles).  The horizontal pass works run
// by run: the columns of one run share their two source samples, so those
// are broadcast once and every four columns are blended with the
// reference's operations, the first sample alone where the weight is 0.
// The last vector of a run may spill into the next run's columns, which that
// run then writes again; columns past the last full vector of the row go
// through the reference's per-column step.  The int pass also takes eight
// columns a step where a run holds them.
#include "flow/resize_kernels_avx2.hpp"

#include <immintrin.h>

namespace {

template <typename T>
void ResizeVertical_avx2(double *row, const T *a, const T *b, int n, double w) {
    ResizeVertical_C<T>(row, a, b, n, w);
}

inline __m256d Blend4(__m256d a, __m256d b, const double *weights) {
    const __m256d w = _mm256_loadu_pd(weights);
    const __m256d blend = _mm256_add_pd(_mm256_mul_pd(a, _mm256_sub_pd(_mm256_set1_pd(1.0), w)), _mm256_mul_pd(b, w));
    return _mm256_blendv_pd(blend, a, _mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_EQ_OQ));
}

// Calls vector(x, four values) for every four columns from each run's start
// while four fit in the row, and single(x) for the columns left over.
template <typename Vector, typename Single>
inline void ForEachRun(const double *row, const ResizeColumns &c, Vector vector,
                                               Single single) {
    const int *const runStarts = c.runStarts, *const offsets = c.offsets;
    const double *const weights = c.weights;
    const int runCount = c.runCount, lastVector = c.count - 4;
    for (int k = 0; k < runCount; k++) {
        const int first = runStarts[k], end = runStarts[k + 1];
        const int offset = offsets[first];
        const __m256d a = _mm256_set1_pd(row[offset]), b = _mm256_set1_pd(row[offset + 1]);
        int x = first;
        for (; x < end && x <= lastVector; x += 4) vector(x, Blend4(a, b, weights + x));
        for (; x < end; x++) single(x);
    }
}

template <typename T>
void ResizeHorizontal_avx2(T *dst, const double *row, const ResizeColumns &c) {
    ForEachRun(
        row, c,
        [&](int x, __m256d v) {
            if constexpr (sizeof(T) == sizeof(float)) _mm_storeu_ps(reinterpret_cast<float *>(dst + x), _mm256_cvtpd_ps(v));
            else _mm256_storeu_pd(reinterpret_cast<double *>(dst + x), v);
        },
        [&](int x) { dst[x] = T(ResizeSample(row, c.offsets[x], c.weights[x])); });
}

// The int pass, eight columns a step while the run holds them, then four a
// step (spilling like ForEachRun), then one.  Its rows are finite (made from
// int grids), so a weight of 0 needs no blend: a·1 + b·0 is a, or a zero of
// either sign where a is one, which the truncation makes 0 all the same.
void ResizeHorizontalInt_avx2(int *dst, const double *row, const ResizeColumns &c, ResizeClamp clamp) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i steps = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(clamp.step));
    const __m256i upper = _mm256_sub_epi32(_mm256_set1_epi32(clamp.upper), steps);
    const __m256i lower = _mm256_sub_epi32(_mm256_set1_epi32(clamp.lower), steps);
    const __m128i upper4 = _mm256_castsi256_si128(upper), lower4 = _mm256_castsi256_si128(lower);
    const __m256d one = _mm256_set1_pd(1.0);
    const auto mix = [&](__m256d a, __m256d b, int x) {
        const __m256d w = _mm256_loadu_pd(c.weights + x);
        return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(a, _mm256_sub_pd(one, w)), _mm256_mul_pd(b, w)));
    };
    for (int k = 0; k < c.runCount; k++) {
        const int first = c.runStarts[k], end = c.runStarts[k + 1];
        const int offset = c.offsets[first];
        const __m256d a = _mm256_set1_pd(row[offset]), b = _mm256_set1_pd(row[offset + 1]);
        int x = first;
        for (; x + 8 <= end; x += 8) {
            const __m256i shift = _mm256_set1_epi32(x * clamp.step);
            const __m256i v = _mm256_set_m128i(mix(a, b, x + 4), mix(a, b, x));
            const __m256i t = _mm256_max_epi32(_mm256_min_epi32(v, _mm256_sub_epi32(upper, shift)),
                                               _mm256_sub_epi32(lower, shift));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), t);
        }
        for (; x < end && x <= c.count - 4; x += 4) {
            const __m128i shift = _mm_set1_epi32(x * clamp.step);
            const __m128i t =
                _mm_max_epi32(_mm_min_epi32(mix(a, b, x), _mm_sub_epi32(upper4, shift)), _mm_sub_epi32(lower4, shift));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), t);
        }
        for (; x < end; x++) {
            const ResizeColumns column{c.offsets + x, c.weights + x, nullptr, 0, 1};
            ResizeHorizontalInt_C(dst + x, row, column,
                                  {clamp.upper - x * clamp.step, clamp.lower - x * clamp.step, clamp.step});
        }
    }
}

} // namespace

void InstallResizeKernelsAVX2(ResizeKernelTables &tables) {
    tables.ints.vertical = &ResizeVertical_avx2<int>;
    tables.horizontalInt = &ResizeHorizontalInt_avx2;
    tables.floats = {&ResizeVertical_avx2<float>, &ResizeHorizontal_avx2<float>};
    tables.doubles = {&ResizeVertical_avx2<double>, &ResizeHorizontal_avx2<double>};
}
