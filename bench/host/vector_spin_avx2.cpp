// The vector spin's unit, built with the AVX2 flags: the mix of the
// search's scaled sums of absolute differences (floats multiplied, widened
// to doubles, subtracted, made absolute and added up) in six independent
// chains, which fill the vector registers; some tens of microseconds.
#include "cpu_spin.hpp"

#include <immintrin.h>

namespace {

inline __m256d Step(__m256 &f, __m256d sum) {
    f = _mm256_mul_ps(f, _mm256_set1_ps(0.99999994f));
    const __m256d d = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(f)), _mm256_set1_pd(0.5));
    return _mm256_add_pd(sum, _mm256_andnot_pd(_mm256_set1_pd(-0.0), d));
}

} // namespace

double fh_bench::VectorSumsUnitAVX2(double seed) {
    __m256 f[6];
    __m256d s[6];
    for (int i = 0; i < 6; i++) f[i] = _mm256_set1_ps(float(seed) + float(i)), s[i] = _mm256_setzero_pd();
    for (int k = 0; k < 4096; k++) {
        s[0] = Step(f[0], s[0]), s[1] = Step(f[1], s[1]), s[2] = Step(f[2], s[2]);
        s[3] = Step(f[3], s[3]), s[4] = Step(f[4], s[4]), s[5] = Step(f[5], s[5]);
    }
    __m256d sum = s[0];
    for (int i = 1; i < 6; i++) sum = _mm256_add_pd(sum, s[i]);
    return _mm256_cvtsd_f64(sum) * 1e-9;
}
