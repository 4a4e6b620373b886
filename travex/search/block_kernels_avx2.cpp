// AVX2 versions of the SAD and block-sum kernels for widths that are a
// multiple of 4: one vector of four doubles per four column lanes of the
// reference (two for widths of 8 and more), added in the same order, so
// results are identical.  SATD of 8x4 tiles runs the row stage with one row
// per lane and the column stage with one position per lane, each lane doing
// exactly the reference's operations; the per-tile sum stays scalar and in
// order.  Block copies move whole rows in vectors.  The multi-candidate SAD
// runs up to four candidates at once over the shared, already widened source
// rows, and adds each candidate's lanes as the reference does, four
// candidates per vector; its two-plane form reduces the U and V lanes of
// two candidates side by side.  The scaled kernels multiply four floats at
// a time by 255 (vmulps: the same rounded product as the scalar float
// multiply) before widening.
#include "block_kernels_avx2.hpp"

#include <immintrin.h>

namespace {

inline __m256d Widen(const float *p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// ScaledSample on four samples: one float multiply each, then widening.
inline __m128 LoadScaled(const float *p) { return _mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(kSearchScale)); }
inline __m256d WidenScaled(const float *p) { return _mm256_cvtps_pd(LoadScaled(p)); }

inline __m256d AbsDiff(const float *s, const float *r) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(Widen(s), Widen(r)));
}

inline double SumLanes(__m256d acc) {
    alignas(32) double l[4];
    _mm256_store_pd(l, acc);
    return (l[0] + l[1]) + (l[2] + l[3]);
}

template <int W, int H>
double Sad_AVX2(const uint8_t *src, intptr_t srcPitch, const uint8_t *ref, intptr_t refPitch) {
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

// Per vector of lanes l0..l3 and accumulator k: (l0 + l1) + (l2 + l3),
// four accumulators side by side; then lanes 0..3 plus lanes 4..7.
template <int V>
inline void StoreLaneSums(const __m256d (&acc)[V][4], double *out) {
    __m256d total[V];
    for (int v = 0; v < V; ++v) {
        const __m256d h01 = _mm256_hadd_pd(acc[v][0], acc[v][1]);   // k0 l0+l1, k1 l0+l1, k0 l2+l3, k1 l2+l3
        const __m256d h23 = _mm256_hadd_pd(acc[v][2], acc[v][3]);
        total[v] = _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20), _mm256_permute2f128_pd(h01, h23, 0x31));
    }
    _mm256_store_pd(out, V == 1 ? total[0] : _mm256_add_pd(total[0], total[V - 1]));
}

// sads[g] for G candidates: per candidate one accumulator of four column
// lanes for widths of 4, two (lanes 0..3 and 4..7) for wider blocks.
template <int W, int H, int G>
void ScaledSadGroup_AVX2(const double *src, const uint8_t *const *refs, intptr_t refPitch, double *sads) {
    constexpr int V = W == 4 ? 1 : 2;
    __m256d acc[V][4];
    for (int v = 0; v < V; ++v)
        for (int g = 0; g < 4; ++g) acc[v][g] = _mm256_setzero_pd();
    for (int y = 0; y < H; ++y) {
        const double *s = src + W * y;
        for (int x = 0; x < W; x += 4 * V) {
            for (int v = 0; v < V; ++v) {
                const __m256d sv = _mm256_loadu_pd(s + x + 4 * v);
                for (int g = 0; g < G; ++g) {
                    const float *r = reinterpret_cast<const float *>(refs[g] + refPitch * y) + x + 4 * v;
                    const __m256d d = _mm256_sub_pd(sv, WidenScaled(r));
                    acc[v][g] = _mm256_add_pd(acc[v][g], _mm256_andnot_pd(_mm256_set1_pd(-0.0), d));
                }
            }
        }
    }
    alignas(32) double out[4];
    StoreLaneSums(acc, out);
    for (int g = 0; g < G; ++g) sads[g] = out[g];
}

// The U and V SADs of G (1 or 2) candidates: accumulator 2g is candidate
// g's U, 2g + 1 its V, reduced side by side as four.
template <int W, int H, int G>
void ScaledSadPairGroup_AVX2(const double *srcU, const double *srcV, const uint8_t *const *refsU,
                             const uint8_t *const *refsV, intptr_t pitchU, intptr_t pitchV, double *sads) {
    constexpr int V = W == 4 ? 1 : 2;
    const double *const src[2] = {srcU, srcV};
    const intptr_t pitch[2] = {pitchU, pitchV};
    const uint8_t *refs[4];
    for (int g = 0; g < G; ++g) {
        refs[2 * g] = refsU[g];
        refs[2 * g + 1] = refsV[g];
    }
    __m256d acc[V][4];
    for (int v = 0; v < V; ++v)
        for (int k = 0; k < 4; ++k) acc[v][k] = _mm256_setzero_pd();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 4 * V)
            for (int v = 0; v < V; ++v)
                for (int p = 0; p < 2; ++p) {
                    const __m256d sv = _mm256_loadu_pd(src[p] + W * y + x + 4 * v);
                    for (int g = 0; g < G; ++g) {
                        const int k = 2 * g + p;
                        const float *r = reinterpret_cast<const float *>(refs[k] + pitch[p] * y) + x + 4 * v;
                        const __m256d d = _mm256_sub_pd(sv, WidenScaled(r));
                        acc[v][k] = _mm256_add_pd(acc[v][k], _mm256_andnot_pd(_mm256_set1_pd(-0.0), d));
                    }
                }
    alignas(32) double out[4];
    StoreLaneSums(acc, out);
    for (int g = 0; g < G; ++g) sads[g] = out[2 * g] + out[2 * g + 1];
}

template <int W, int H>
void ScaledSadPairMulti_AVX2(const double *srcU, const double *srcV, const uint8_t *const *refsU,
                             const uint8_t *const *refsV, intptr_t pitchU, intptr_t pitchV, int count, double *sads) {
    int i = 0;
    for (; i + 2 <= count; i += 2)
        ScaledSadPairGroup_AVX2<W, H, 2>(srcU, srcV, refsU + i, refsV + i, pitchU, pitchV, sads + i);
    if (i < count) ScaledSadPairGroup_AVX2<W, H, 1>(srcU, srcV, refsU + i, refsV + i, pitchU, pitchV, sads + i);
}

template <int W, int H>
void ScaledSadMulti_AVX2(const double *src, const uint8_t *const *refs, intptr_t refPitch, int count, double *sads) {
    int i = 0;
    for (; i + 4 <= count; i += 4) ScaledSadGroup_AVX2<W, H, 4>(src, refs + i, refPitch, sads + i);
    switch (count - i) {
    case 3: ScaledSadGroup_AVX2<W, H, 3>(src, refs + i, refPitch, sads + i); break;
    case 2: ScaledSadGroup_AVX2<W, H, 2>(src, refs + i, refPitch, sads + i); break;
    case 1: ScaledSadGroup_AVX2<W, H, 1>(src, refs + i, refPitch, sads + i); break;
    default: break;
    }
}

template <int W, int H>
void ScaledWiden_AVX2(double *dst, const uint8_t *src, intptr_t srcPitch) {
    for (int y = 0; y < H; ++y) {
        const float *s = reinterpret_cast<const float *>(src + srcPitch * y);
        for (int x = 0; x < W; x += 4) _mm256_storeu_pd(dst + W * y + x, WidenScaled(s + x));
    }
}

template <int W, int H>
void ScaledCopy_AVX2(uint8_t *dst, intptr_t dstPitch, const uint8_t *src, intptr_t srcPitch) {
    for (int y = 0; y < H; ++y) {
        float *d = reinterpret_cast<float *>(dst + dstPitch * y);
        const float *s = reinterpret_cast<const float *>(src + srcPitch * y);
        for (int x = 0; x < W; x += 4) _mm_storeu_ps(d + x, LoadScaled(s + x));
    }
}

template <int W, int H>
double Luma_AVX2(const uint8_t *src, intptr_t srcPitch) {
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

// 4x4 transpose: out[k] holds element k of in[0..3].
inline void Transpose4(const __m256d in[4], __m256d out[4]) {
    const __m256d t0 = _mm256_unpacklo_pd(in[0], in[1]), t1 = _mm256_unpackhi_pd(in[0], in[1]);
    const __m256d t2 = _mm256_unpacklo_pd(in[2], in[3]), t3 = _mm256_unpackhi_pd(in[2], in[3]);
    out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

inline __m256d Abs(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// Half the transformed difference of one 8x4 tile, as the reference forms it.
inline double SatdTile8x4(const uint8_t *src, intptr_t srcPitch, const uint8_t *ref, intptr_t refPitch) {
    __m256d lo[4], hi[4];   // differences of columns 0..3 and 4..7, one row each
    for (int r = 0; r < 4; ++r) {
        const float *s = reinterpret_cast<const float *>(src + srcPitch * r);
        const float *f = reinterpret_cast<const float *>(ref + refPitch * r);
        lo[r] = _mm256_sub_pd(Widen(s), Widen(f));
        hi[r] = _mm256_sub_pd(Widen(s + 4), Widen(f + 4));
    }
    __m256d d[8];   // d[k]: column k of the four rows
    Transpose4(lo, d);
    Transpose4(hi, d + 4);
    const __m256d p0 = _mm256_add_pd(d[0], d[4]), p1 = _mm256_add_pd(d[1], d[5]);
    const __m256d p2 = _mm256_add_pd(d[2], d[6]), p3 = _mm256_add_pd(d[3], d[7]);
    const __m256d a45 = _mm256_add_pd(d[4], d[5]), a67 = _mm256_add_pd(d[6], d[7]);
    const __m256d m45 = _mm256_sub_pd(d[4], d[5]), m67 = _mm256_sub_pd(d[6], d[7]);
    const __m256d a01 = _mm256_add_pd(p0, p1), a23 = _mm256_add_pd(p2, p3);
    const __m256d m01 = _mm256_sub_pd(p0, p1), m23 = _mm256_sub_pd(p2, p3);
    const __m256d b[8] = {_mm256_add_pd(a45, a67), _mm256_add_pd(a01, a23), _mm256_add_pd(m45, m67),
                          _mm256_add_pd(m01, m23), _mm256_sub_pd(a45, a67), _mm256_sub_pd(a01, a23),
                          _mm256_sub_pd(m45, m67), _mm256_sub_pd(m01, m23)};   // b[k]: output k of each row
    __m256d q[2][4];   // q[half][row]: positions 4*half..4*half+3 of one row
    Transpose4(b, q[0]);
    Transpose4(b + 4, q[1]);
    alignas(32) double terms[8];
    for (int half = 0; half < 2; ++half) {
        const __m256d s01 = _mm256_add_pd(q[half][0], q[half][1]), n01 = _mm256_sub_pd(q[half][0], q[half][1]);
        const __m256d s23 = _mm256_add_pd(q[half][2], q[half][3]), n23 = _mm256_sub_pd(q[half][2], q[half][3]);
        const __m256d t = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(Abs(_mm256_add_pd(s01, s23)), Abs(_mm256_sub_pd(s01, s23))),
                          Abs(_mm256_add_pd(n01, n23))),
            Abs(_mm256_sub_pd(n01, n23)));
        _mm256_store_pd(terms + 4 * half, t);
    }
    double sum = 0.0;
    for (double t : terms) sum += t;
    return sum * 0.5;
}

template <int W, int H>
double Satd_AVX2(const uint8_t *src, intptr_t srcPitch, const uint8_t *ref, intptr_t refPitch) {
    double total = 0.0;
    for (int ty = 0; ty < H; ty += 4)
        for (int tx = 0; tx < W; tx += 8)
            total += SatdTile8x4(src + srcPitch * ty + tx * 4, srcPitch, ref + refPitch * ty + tx * 4, refPitch);
    return total;
}

template <int W, int H>
void Copy_AVX2(uint8_t *dst, intptr_t dstPitch, const uint8_t *src, intptr_t srcPitch) {
    for (int y = 0; y < H; ++y) {
        float *d = reinterpret_cast<float *>(dst + dstPitch * y);
        const float *s = reinterpret_cast<const float *>(src + srcPitch * y);
        if constexpr (W == 4) {
            _mm_storeu_ps(d, _mm_loadu_ps(s));
        } else {
            for (int x = 0; x < W; x += 8) _mm256_storeu_ps(d + x, _mm256_loadu_ps(s + x));
        }
    }
}

} // namespace

void InstallBlockKernelsAVX2(BlockKernelTables &t) {
    ForEachBlockSize<kBlockSizes>(
        [&]<int W, int H>() {
            if constexpr (W % 4 == 0) {
                t.sads[W][H] = &Sad_AVX2<W, H>;
                t.scaledSadMultis[W][H] = &ScaledSadMulti_AVX2<W, H>;
                t.scaledSadPairMultis[W][H] = &ScaledSadPairMulti_AVX2<W, H>;
                t.scaledWidens[W][H] = &ScaledWiden_AVX2<W, H>;
                t.scaledBlits[W][H] = &ScaledCopy_AVX2<W, H>;
            }
            if constexpr (W == 4 || W % 8 == 0) t.blits[W][H] = &Copy_AVX2<W, H>;
        });
    ForEachBlockSize<kLumaSizes>(
        [&]<int W, int H>() {
            if constexpr (W % 4 == 0) t.lumas[W][H] = &Luma_AVX2<W, H>;
        });
    ForEachBlockSize<kSatdSizes>(
        [&]<int W, int H>() {
            if constexpr (W % 8 == 0) t.satds[W][H] = &Satd_AVX2<W, H>;
        });
}
