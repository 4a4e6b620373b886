// Row kernels of Merge and MaskedMerge.  Integer results are exact: the
// weighted difference is rounded half away from zero.
#pragma once

#include "half_float.hpp"

#include <cstdint>

namespace fh::stdlib {

// a + (b - a) * weight / 2^15, weight in [0, 2^15], rounded half up (the
// shift floors), so merging a into b and b into a agree.
template <typename T>
void mergeRow(const T *a, const T *b, T *out, int n, int32_t weight) {
    for (int i = 0; i < n; ++i) {
        int32_t scaled = (int32_t(b[i]) - int32_t(a[i])) * weight;  // |scaled| < 2^31
        out[i] = T(int32_t(a[i]) + ((scaled + (1 << 14)) >> 15));
    }
}

inline void mergeRowFloat(const float *a, const float *b, float *out, int n, float weight) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + (b[i] - a[i]) * weight;
}

inline void mergeRowHalf(const uint16_t *a, const uint16_t *b, uint16_t *out, int n, float weight) {
    for (int i = 0; i < n; ++i) {
        float fa = halfToFloat(a[i]), fb = halfToFloat(b[i]);
        out[i] = floatToHalf(fa + (fb - fa) * weight);
    }
}

// a + (b - a) * mask / maxValue, rounded to nearest: maxValue is odd, so
// there are no ties, and floor((2s + max) / 2max) is the nearest integer.
template <typename T>
void maskedMergeRow(const T *a, const T *b, const T *mask, T *out, int n, int32_t maxValue) {
    const int64_t den = 2 * int64_t(maxValue);
    for (int i = 0; i < n; ++i) {
        int64_t num = 2 * (int64_t(b[i]) - int64_t(a[i])) * int64_t(mask[i]) + maxValue;
        int64_t q = num / den;
        if (num % den < 0) --q;  // floor for negative numerators
        out[i] = T(int64_t(a[i]) + q);
    }
}

inline void maskedMergeRowFloat(const float *a, const float *b, const float *mask, float *out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + (b[i] - a[i]) * mask[i];
}

inline void maskedMergeRowHalf(const uint16_t *a, const uint16_t *b, const uint16_t *mask, uint16_t *out, int n) {
    for (int i = 0; i < n; ++i) {
        float fa = halfToFloat(a[i]), fb = halfToFloat(b[i]);
        out[i] = floatToHalf(fa + (fb - fa) * halfToFloat(mask[i]));
    }
}

} // namespace fh::stdlib
