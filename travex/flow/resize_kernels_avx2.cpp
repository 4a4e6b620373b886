// AVX2 resize passes.  The vertical pass is the reference body compiled for
// AVX2 (a plain loop the vectoriser handles).  The horizontal pass gathers
// the two neighbours of four output columns at once, blends them with the
// reference's operations and selects the first neighbour alone where the
// weight is 0; the columns left over go through the reference.
#include "flow/resize_kernels_avx2.hpp"

#include <immintrin.h>

namespace {

template <typename T>
void ResizeVertical_avx2(double *row, const T *a, const T *b, int n, double w) {
    ResizeVertical_C<T>(row, a, b, n, w);
}

// Four output columns from x on, as the reference computes them.
inline __m256d Samples4(const double *row, const int *offsets, const double *weights, int x) {
    const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i *>(offsets + x));
    const __m256d w = _mm256_loadu_pd(weights + x);
    // The masked form with every lane on: the plain one starts from an
    // undefined register, which the compiler warns about.
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d a = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), row, index, all, 8);
    const __m256d b = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), row + 1, index, all, 8);
    const __m256d blend = _mm256_add_pd(_mm256_mul_pd(a, _mm256_sub_pd(_mm256_set1_pd(1.0), w)), _mm256_mul_pd(b, w));
    return _mm256_blendv_pd(blend, a, _mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_EQ_OQ));
}

template <typename T>
void ResizeHorizontal_avx2(T *dst, const double *row, const int *offsets, const double *weights, int n) {
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256d v = Samples4(row, offsets, weights, x);
        if constexpr (sizeof(T) == sizeof(float)) _mm_storeu_ps(reinterpret_cast<float *>(dst + x), _mm256_cvtpd_ps(v));
        else _mm256_storeu_pd(reinterpret_cast<double *>(dst + x), v);
    }
    ResizeHorizontal_C<T>(dst + x, row, offsets + x, weights + x, n - x);
}

void ResizeHorizontalInt_avx2(int *dst, const double *row, const int *offsets, const double *weights, int n,
                              ResizeClamp clamp) {
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i laneSteps = _mm_mullo_epi32(lanes, _mm_set1_epi32(clamp.step));
    __m128i upper = _mm_sub_epi32(_mm_set1_epi32(clamp.upper), laneSteps);
    __m128i lower = _mm_sub_epi32(_mm_set1_epi32(clamp.lower), laneSteps);
    const __m128i advance = _mm_set1_epi32(4 * clamp.step);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i v = _mm256_cvttpd_epi32(Samples4(row, offsets, weights, x));
        v = _mm_max_epi32(_mm_min_epi32(v, upper), lower);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), v);
        upper = _mm_sub_epi32(upper, advance);
        lower = _mm_sub_epi32(lower, advance);
    }
    const ResizeClamp rest{clamp.upper - x * clamp.step, clamp.lower - x * clamp.step, clamp.step};
    ResizeHorizontalInt_C(dst + x, row, offsets + x, weights + x, n - x, rest);
}

} // namespace

void InstallResizeKernelsAVX2(ResizeKernelTables &tables) {
    tables.ints.vertical = &ResizeVertical_avx2<int>;
    tables.horizontalInt = &ResizeHorizontalInt_avx2;
    tables.floats = {&ResizeVertical_avx2<float>, &ResizeHorizontal_avx2<float>};
    tables.doubles = {&ResizeVertical_avx2<double>, &ResizeHorizontal_avx2<double>};
}
