// AVX2 threshold blur: eight output pixels per vector, one pixel per lane,
// reading a single-precision copy of the plane.  Each pixel still runs its
// own eight lane accumulators of the pinned order: lane accumulator j of
// all eight pixels is one vector, filled with neighbours 8i + j and then
// added to the totals in lane order, so every pixel sees exactly the
// reference's sequence of operations.  Columns whose window leaves the
// plane use the reference pixel.
#include "blur_kernels.hpp"
#include "blur_pixel.hpp"

#include <immintrin.h>

#include <vector>

namespace lissar::avx2 {

namespace {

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

// The window of one pixel: where neighbour k lies, either through a table
// of offsets from the window's top-left sample (rows wholly inside the
// plane) or by walking the window with clamped rows.
struct Window {
    const float *src;
    ptrdiff_t stride;
    int height, radius;
    int64_t e;
    const ptrdiff_t *offsets; // k -> offset from the top-left, or null
};

template <bool Table> struct Walk {
    const Window &w;
    const float *top_left; // Table: window origin of the first of the eight pixels
    int x0, y;
    int64_t kx = 0, ky = 0;
    const float *at(uint64_t k) {
        if constexpr (Table) return top_left + w.offsets[k];
        else {
            const float *row = w.src + w.stride * clamp_index(y - w.radius + ky, w.height);
            return row + (x0 - w.radius + kx);
        }
    }
    void start(uint64_t k) {
        if constexpr (!Table) {
            kx = int64_t(k % uint64_t(w.e));
            ky = int64_t(k / uint64_t(w.e));
        }
    }
    void advance1() {
        if constexpr (!Table)
            if (++kx == w.e) {
                kx = 0;
                ++ky;
            }
    }
};

inline void accumulate(Sums &acc, __m256 f, __m256 u, __m256 t) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 d = _mm256_andnot_ps(sign, _mm256_sub_ps(u, f));
    // max(w, 0) returns 0 for a NaN w, like the reference.
    const __m256 w = _mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_div_ps(d, t)), _mm256_setzero_ps());
    acc.s = _mm256_add_ps(acc.s, w);
    acc.p = _mm256_add_ps(acc.p, _mm256_mul_ps(w, f));
}

template <typename T, bool Table>
void blur8(const Window &win, T *out, int x0, int y, float threshold) {
    const uint64_t n = uint64_t(win.e) * uint64_t(win.e);
    const uint64_t groups = n / 8;
    const __m256 t = _mm256_set1_ps(threshold);
    const __m256 u = _mm256_loadu_ps(win.src + win.stride * y + x0);
    Walk<Table> walk{win, win.src + win.stride * (Table ? y - win.radius : 0) + (x0 - win.radius), x0, y};
    // The eight lane accumulators advance together, neighbour by neighbour
    // in window order; each still sums its own neighbours 8i + j in order.
    Sums lane[8];
    for (Sums &l : lane) l = Sums{_mm256_setzero_ps(), _mm256_setzero_ps()};
    walk.start(0);
    for (uint64_t i = 0; i < groups; ++i)
        for (int j = 0; j < 8; ++j) {
            accumulate(lane[j], _mm256_loadu_ps(walk.at(8 * i + uint64_t(j))), u, t);
            walk.advance1();
        }
    Sums total{_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (const Sums &l : lane) {
        total.s = _mm256_add_ps(total.s, l.s);
        total.p = _mm256_add_ps(total.p, l.p);
    }
    walk.start(groups * 8);
    for (uint64_t k = groups * 8; k < n; ++k) {
        accumulate(total, _mm256_loadu_ps(walk.at(k)), u, t);
        walk.advance1();
    }

    const float max_sample = sizeof(T) == 1 ? 255.0f : 65535.0f;
    const __m256 v = _mm256_div_ps(total.p, total.s);
    const __m256 keep_source =
        _mm256_or_ps(_mm256_cmp_ps(total.s, _mm256_setzero_ps(), _CMP_EQ_OQ), _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    const __m256 limited = _mm256_blendv_ps(v, _mm256_set1_ps(max_sample),
                                            _mm256_cmp_ps(v, _mm256_set1_ps(max_sample + 1.0f), _CMP_GE_OQ));
    const __m256 result = _mm256_blendv_ps(limited, u, keep_source);
    store8(out + x0, _mm256_cvttps_epi32(result));
}

// Windows up to this many neighbours get an offset table.
constexpr uint64_t kMaxTable = uint64_t(1) << 20;

template <typename T>
void blur_plane(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8, ptrdiff_t dst_stride, int width, int height,
                int radius, float t) {
    const T *src = reinterpret_cast<const T *>(src8);
    T *dst = reinterpret_cast<T *>(dst8);
    const int64_t e = 2 * int64_t(radius) + 1;
    const uint64_t n = uint64_t(e) * uint64_t(e);
    // Every sample is converted once; the windows read floats.
    std::vector<float> samples(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples[size_t(y) * size_t(width) + size_t(x)] = float(src[src_stride * y + x]);
    std::vector<ptrdiff_t> offsets;
    if (n <= kMaxTable)
        for (uint64_t k = 0; k < n; ++k)
            offsets.push_back(ptrdiff_t(k / uint64_t(e)) * width + ptrdiff_t(k % uint64_t(e)));
    const Window win{samples.data(), width, height, radius, e, offsets.empty() ? nullptr : offsets.data()};
    // Vector columns: the whole window of all eight pixels inside the row.
    const int64_t first = radius, last = int64_t(width) - 1 - radius - 7; // x0 range
    for (int y = 0; y < height; ++y) {
        T *out = dst + dst_stride * y;
        const bool rows_inside = win.offsets && y - int64_t(radius) >= 0 && y + int64_t(radius) < height;
        int x = 0;
        if (first <= last) {
            for (; x < first; ++x) out[x] = T(blur_pixel<T>(src, src_stride, width, height, x, y, radius, t));
            for (; x <= last; x += 8) {
                if (rows_inside) blur8<T, true>(win, out, x, y, t);
                else blur8<T, false>(win, out, x, y, t);
            }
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
