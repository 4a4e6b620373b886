// AVX2 threshold blur: eight output pixels per vector, one pixel per lane.
// Each pixel still runs its own eight lane accumulators of the pinned
// order: lane accumulator j of all eight pixels is one vector, filled with
// neighbours 8i + j before it is added to the totals, so every pixel sees
// exactly the reference's sequence of operations.  Columns whose window
// leaves the plane use the reference pixel.
#include "blur_kernels.hpp"
#include "blur_pixel.hpp"

#include <immintrin.h>

#pragma GCC target("avx2")

namespace lissar::avx2 {

namespace {

template <typename T> inline __m256 load8(const T *p) {
    if constexpr (sizeof(T) == 1)
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    else
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
}

template <typename T> inline void store8(T *p, __m256i v) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    const __m128i words = _mm_packus_epi32(lo, hi);
    if constexpr (sizeof(T) == 1)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(words, words));
    else
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), words);
}

struct Sums {
    __m256 s, p;
};

// Adds neighbour (kx, ky) of the eight pixels at x0 to the sums.
template <typename T>
inline void accumulate(Sums &acc, const T *src, ptrdiff_t stride, int height, int x0, int y, int radius, int64_t kx,
                       int64_t ky, __m256 u, __m256 t) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const T *row = src + stride * clamp_index(y - radius + ky, height);
    const __m256 f = load8(row + (x0 - radius + kx));
    const __m256 d = _mm256_andnot_ps(sign, _mm256_sub_ps(u, f));
    // max(w, 0) returns 0 for a NaN w, like the reference.
    const __m256 w = _mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_div_ps(d, t)), _mm256_setzero_ps());
    acc.s = _mm256_add_ps(acc.s, w);
    acc.p = _mm256_add_ps(acc.p, _mm256_mul_ps(w, f));
}

template <typename T>
void blur8(const T *src, ptrdiff_t stride, T *out, int height, int x0, int y, int radius, float threshold) {
    const int64_t e = 2 * int64_t(radius) + 1;
    const uint64_t n = uint64_t(e) * uint64_t(e);
    const uint64_t groups = n / 8;
    const __m256 t = _mm256_set1_ps(threshold);
    const __m256 u = load8(src + stride * y + x0);
    Sums total{_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int j = 0; j < 8 && groups > 0; ++j) {
        Sums lane{_mm256_setzero_ps(), _mm256_setzero_ps()};
        int64_t kx = j % e, ky = j / e;
        for (uint64_t i = 0; i < groups; ++i) {
            accumulate(lane, src, stride, height, x0, y, radius, kx, ky, u, t);
            kx += 8;
            while (kx >= e) {
                kx -= e;
                ++ky;
            }
        }
        total.s = _mm256_add_ps(total.s, lane.s);
        total.p = _mm256_add_ps(total.p, lane.p);
    }
    for (uint64_t k = groups * 8; k < n; ++k)
        accumulate(total, src, stride, height, x0, y, radius, int64_t(k % uint64_t(e)), int64_t(k / uint64_t(e)), u,
                   t);

    const float max_sample = sizeof(T) == 1 ? 255.0f : 65535.0f;
    const __m256 v = _mm256_div_ps(total.p, total.s);
    const __m256 keep_source =
        _mm256_or_ps(_mm256_cmp_ps(total.s, _mm256_setzero_ps(), _CMP_EQ_OQ), _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    const __m256 limited = _mm256_blendv_ps(v, _mm256_set1_ps(max_sample),
                                            _mm256_cmp_ps(v, _mm256_set1_ps(max_sample + 1.0f), _CMP_GE_OQ));
    const __m256 result = _mm256_blendv_ps(limited, u, keep_source);
    store8(out + x0, _mm256_cvttps_epi32(result));
}

template <typename T>
void blur_plane(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8, ptrdiff_t dst_stride, int width, int height,
                int radius, float t) {
    const T *src = reinterpret_cast<const T *>(src8);
    T *dst = reinterpret_cast<T *>(dst8);
    // Vector columns: the whole window of all eight pixels inside the row.
    const int64_t first = radius, last = int64_t(width) - 1 - radius - 7; // x0 range
    for (int y = 0; y < height; ++y) {
        T *out = dst + dst_stride * y;
        int x = 0;
        if (first <= last) {
            for (; x < first; ++x) out[x] = T(blur_pixel<T>(src, src_stride, width, height, x, y, radius, t));
            for (; x <= last; x += 8) blur8<T>(src, src_stride, out, height, x, y, radius, t);
        }
        for (; x < width; ++x) out[x] = T(blur_pixel<T>(src, src_stride, width, height, x, y, radius, t));
    }
}

} // namespace

void blurPlane8(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width, int height,
                int radius, float t) {
    blur_plane<uint8_t>(src, src_stride, dst, dst_stride, width, height, radius, t);
}

void blurPlane16(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                 int height, int radius, float t) {
    blur_plane<uint16_t>(src, src_stride, dst, dst_stride, width, height, radius, t);
}

} // namespace lissar::avx2
