// DCT weighting vectorised across blocks: four horizontally adjacent
// blocks of a band go through the transforms together, one block per
// lane.  Every lane performs exactly the reference's operations in the
// reference's order (the sums are never split or reassociated), so the
// output is identical.
#include "dct_plane.hpp"

#include <cstdint>

namespace cosq::avx2 {

namespace {

typedef double v4d __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr double kDc = 0.3535533905932738; // sqrt(1/8)
constexpr double kC = 0.7071067811865476;

inline v4d splat(double v) { return v4d{v, v, v, v}; }

// out[o * u] = k(u) * sum_x in[i * x] * table[8 x + u], for one 8-point
// line.  The eight sums advance together (x outer) so that their chains
// overlap; each sum still adds its terms in order x = 0 .. 7.
inline void forward8(const v4d *in, int i, v4d *out, int o, const double *table) {
    v4d sum[8];
    const v4d first = in[0];
    sum[0] = first; // table[0 .. 7] of row x = 0 are cos 0 = 1, and s * 1 = s exactly
    for (int u = 1; u < 8; ++u) sum[u] = first * splat(table[u]);
    for (int x = 1; x < 8; ++x) {
        const v4d s = in[i * x];
        sum[0] += s; // cos 0 = 1
        for (int u = 1; u < 8; ++u) sum[u] += s * splat(table[8 * x + u]);
    }
    out[0] = splat(kDc) * sum[0];
    for (int u = 1; u < 8; ++u) out[o * u] = splat(0.5) * sum[u];
}

inline void inverse8(const v4d *in, int i, v4d *out, int o, const double *table) {
    v4d sum[8];
    const v4d dc = in[0] * splat(kC);
    for (int n = 0; n < 8; ++n) sum[n] = dc;
    for (int u = 1; u < 8; ++u) {
        const v4d s = in[i * u];
        for (int n = 0; n < 8; ++n) sum[n] += s * splat(table[8 * n + u]);
    }
    for (int n = 0; n < 8; ++n) out[o * n] = splat(0.5) * sum[n];
}

typedef int v4i __attribute__((vector_size(16)));
typedef float v4f __attribute__((vector_size(16)));
template <typename T> struct Converted {
    typedef v4i type;
};
template <> struct Converted<float> {
    typedef v4f type;
};

template <typename T>
void process_group(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                   int height, int by, int bx, const PlaneParams &p) {
    v4d a[64], t[64];
    const bool whole = bx + 8 * kLanes <= width && by + 8 <= height;
    for (int y = 0; y < 8; ++y) {
        if (by + y >= height) {
            for (int x = 0; x < 8; ++x) a[8 * y + x] = splat(0.0);
            continue;
        }
        const T *row = reinterpret_cast<const T *>(src + src_stride * (by + y));
        if (whole) {
            for (int x = 0; x < 8; ++x)
                a[8 * y + x] = v4d{double(row[bx + x]), double(row[bx + 8 + x]), double(row[bx + 16 + x]),
                                   double(row[bx + 24 + x])};
            continue;
        }
        for (int x = 0; x < 8; ++x)
            for (int l = 0; l < kLanes; ++l) {
                const int col = bx + 8 * l + x;
                a[8 * y + x][l] = col < width ? double(row[col]) : 0.0;
            }
    }
    for (int y = 0; y < 8; ++y) forward8(a + 8 * y, 1, t + 8 * y, 1, p.table);
    for (int u = 0; u < 8; ++u) forward8(t + u, 8, a + u, 8, p.table);
    for (int k = 0; k < 64; ++k) a[k] = a[k] * splat(p.matrix[k / 8][k % 8]);
    for (int y = 0; y < 8; ++y) inverse8(a + 8 * y, 1, t + 8 * y, 1, p.table);
    for (int n = 0; n < 8; ++n) inverse8(t + n, 8, a + n, 8, p.table);
    // Clamp (NaN stays NaN) and convert all four blocks at once; integer
    // samples truncate, NaN stores as 0.
    const v4d low = splat(p.low), high = splat(p.high);
    typename Converted<T>::type c[64];
    for (int k = 0; k < 64; ++k) {
        v4d v = a[k];
        v = v < low ? low : v;
        v = v > high ? high : v;
        if constexpr (sizeof(T) == 4) c[k] = __builtin_convertvector(v, v4f);
        else c[k] = __builtin_convertvector(v == v ? v : splat(0.0), v4i);
    }
    for (int y = 0; y < 8 && by + y < height; ++y) {
        T *row = reinterpret_cast<T *>(dst + dst_stride * (by + y));
        for (int l = 0; l < kLanes; ++l)
            for (int x = 0; x < 8; ++x) {
                const int col = bx + 8 * l + x;
                if (col < width) row[col] = T(c[8 * y + x][l]);
            }
    }
}

} // namespace

template <typename T>
void dct_plane(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width, int height,
               const PlaneParams &params) {
    for (int by = 0; by < height; by += 8)
        for (int bx = 0; bx < width; bx += 8 * kLanes)
            process_group<T>(src, src_stride, dst, dst_stride, width, height, by, bx, params);
}

template void dct_plane<uint8_t>(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, int, int, const PlaneParams &);
template void dct_plane<uint16_t>(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, int, int, const PlaneParams &);
template void dct_plane<float>(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, int, int, const PlaneParams &);

} // namespace cosq::avx2
