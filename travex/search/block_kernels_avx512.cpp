// AVX-512 versions of the multi-candidate SADs: one vector of eight doubles
// holds a candidate's eight column lanes (at width 4, of the two-plane SAD,
// its four U lanes and its four V lanes), added row after row as the
// reference adds them, and four candidates are reduced side by side, each
// as ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)), so results are
// identical; one candidate is reduced alone, in the same order.  Eight
// floats are multiplied by 255 at a time (vmulps: the scalar float product)
// before widening.
//
// The loads stay as wide as the AVX2 kernels': reference rows are read
// four floats at a time (eight-float loads cross cache lines twice as
// often, and made Analyze at blksize 8 slower than with the AVX2 kernels),
// and the widened source in halves of four doubles, as the AVX2 widening
// stores them, so that no load spans two of its stores.
#include "block_kernels_avx512.hpp"

#include <immintrin.h>

namespace {

inline const float *Row(const uint8_t *p, intptr_t pitch, int y) {
    return reinterpret_cast<const float *>(p + pitch * y);
}

// GCC 12's unmasked forms of some intrinsics start from an "undefined"
// vector that -Wuninitialized reports; the zero-masking forms keeping every
// lane compile to the same unmasked instructions.
constexpr __mmask8 kAll = 0xff;
inline __m512d Widen(__m256 v) { return _mm512_maskz_cvtps_pd(kAll, v); }
inline __m512d UnpackLo(__m512d a, __m512d b) { return _mm512_maskz_unpacklo_pd(kAll, a, b); }
inline __m512d UnpackHi(__m512d a, __m512d b) { return _mm512_maskz_unpackhi_pd(kAll, a, b); }
template <int Imm>
inline __m512d Shuffle128(__m512d a, __m512d b) {
    return _mm512_maskz_shuffle_f64x2(kAll, a, b, Imm);
}
inline __m256d Low(__m512d v) { return _mm512_maskz_extractf64x4_pd(kAll, v, 0); }
inline __m256d High(__m512d v) { return _mm512_maskz_extractf64x4_pd(kAll, v, 1); }
inline __m512d SwapPairs(__m512d v) { return _mm512_maskz_permute_pd(kAll, v, 0x55); }
inline __m128d Quarter2(__m512d v) { return _mm512_maskz_extractf64x2_pd(kAll, v, 2); }
inline __m512d Join(__m256d lo, __m256d hi) {
    return _mm512_maskz_insertf64x4(kAll, _mm512_castpd256_pd512(lo), hi, 1);
}

// ScaledSample on four samples at lo and four at hi, widened.
inline __m512d WidenScaled(const float *lo, const float *hi) {
    const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
    return Widen(_mm256_mul_ps(v, _mm256_set1_ps(kSearchScale)));
}
inline __m512d WidenScaled(const float *p) { return WidenScaled(p, p + 4); }

inline __m512d LoadSource(const double *p) { return Join(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)); }

inline __m512d AddAbsDiff(__m512d acc, __m512d src, __m512d ref) {
    return _mm512_add_pd(acc, _mm512_abs_pd(_mm512_sub_pd(src, ref)));
}

// Element g: the lanes of acc[g] added in the reference's order.  Pairs
// first (two candidates per 128 bits), then the halves of each vector.
inline __m256d LaneSums(const __m512d (&acc)[4]) {
    // (c0, c1) per 128 bits: l0+l1, l2+l3, l4+l5, l6+l7; likewise (c2, c3).
    const __m512d p01 = _mm512_add_pd(UnpackLo(acc[0], acc[1]), UnpackHi(acc[0], acc[1]));
    const __m512d p23 = _mm512_add_pd(UnpackLo(acc[2], acc[3]), UnpackHi(acc[2], acc[3]));
    // (c0, c1) l0..3, (c0, c1) l4..7, (c2, c3) l0..3, (c2, c3) l4..7.
    const __m512d q = _mm512_add_pd(Shuffle128<_MM_SHUFFLE(2, 0, 2, 0)>(p01, p23),
                                    Shuffle128<_MM_SHUFFLE(3, 1, 3, 1)>(p01, p23));
    const __m512d halves = Shuffle128<_MM_SHUFFLE(3, 1, 2, 0)>(q, q);
    return _mm256_add_pd(Low(halves), High(halves));
}

// The lanes of one vector added in the reference's order.
inline double LaneSum(__m512d acc) {
    const __m512d p = _mm512_add_pd(acc, SwapPairs(acc));   // l0+l1 in 0, l2+l3 in 2, ...
    const __m512d q = _mm512_add_pd(p, Shuffle128<_MM_SHUFFLE(2, 3, 0, 1)>(p, p));   // l0..3 in 0, l4..7 in 4
    return _mm512_cvtsd_f64(q) + _mm_cvtsd_f64(Quarter2(q));
}

inline void StoreFirst(__m256d sums, int count, double *out) {
    alignas(32) double s[4];
    _mm256_store_pd(s, sums);
    for (int g = 0; g < count; ++g) out[g] = s[g];
}

// out[g] = the lane sum of a[g] (plus that of b[g]), g < G.
template <int G>
inline void StoreLaneSums(const __m512d (&a)[4], double *out) {
    if constexpr (G == 1) out[0] = LaneSum(a[0]);
    else StoreFirst(LaneSums(a), G, out);
}
template <int G>
inline void StoreLaneSums(const __m512d (&a)[4], const __m512d (&b)[4], double *out) {
    if constexpr (G == 1) out[0] = LaneSum(a[0]) + LaneSum(b[0]);
    else StoreFirst(_mm256_add_pd(LaneSums(a), LaneSums(b)), G, out);
}

// Runs group.template operator()<G>(first) over count candidates: groups of
// four, then one of the rest.
template <typename Group>
inline void InGroupsOfFour(int count, Group &&group) {
    int i = 0;
    for (; i + 4 <= count; i += 4) group.template operator()<4>(i);
    switch (count - i) {
    case 3: group.template operator()<3>(i); break;
    case 2: group.template operator()<2>(i); break;
    case 1: group.template operator()<1>(i); break;
    default: break;
    }
}

template <int W, int H, int G>
void ScaledSadGroup(const double *src, const uint8_t *const *refs, intptr_t refPitch, double *sads) {
    __m512d acc[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 8) {
            const __m512d s = LoadSource(src + W * y + x);
            for (int g = 0; g < G; ++g) acc[g] = AddAbsDiff(acc[g], s, WidenScaled(Row(refs[g], refPitch, y) + x));
        }
    StoreLaneSums<G>(acc, sads);
}

template <int W, int H>
void ScaledSadMulti_AVX512(const double *src, const uint8_t *const *refs, intptr_t refPitch, int count, double *sads) {
    InGroupsOfFour(count, [&]<int G>(int i) { ScaledSadGroup<W, H, G>(src, refs + i, refPitch, sads + i); });
}

// Width 4: one vector per candidate, U lanes low, V lanes high, so that its
// lane sum is the U SAD plus the V SAD.  Wider: a vector per plane.
template <int W, int H, int G>
void ScaledSadPairGroup(const double *srcU, const double *srcV, const uint8_t *const *refsU,
                        const uint8_t *const *refsV, intptr_t pitchU, intptr_t pitchV, double *sads) {
    if constexpr (W == 4) {
        __m512d acc[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
        for (int y = 0; y < H; ++y) {
            const __m512d s = Join(_mm256_loadu_pd(srcU + 4 * y), _mm256_loadu_pd(srcV + 4 * y));
            for (int g = 0; g < G; ++g)
                acc[g] = AddAbsDiff(acc[g], s, WidenScaled(Row(refsU[g], pitchU, y), Row(refsV[g], pitchV, y)));
        }
        StoreLaneSums<G>(acc, sads);
    } else {
        __m512d u[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
        __m512d v[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; x += 8) {
                const __m512d su = LoadSource(srcU + W * y + x), sv = LoadSource(srcV + W * y + x);
                for (int g = 0; g < G; ++g) {
                    u[g] = AddAbsDiff(u[g], su, WidenScaled(Row(refsU[g], pitchU, y) + x));
                    v[g] = AddAbsDiff(v[g], sv, WidenScaled(Row(refsV[g], pitchV, y) + x));
                }
            }
        StoreLaneSums<G>(u, v, sads);
    }
}

template <int W, int H>
void ScaledSadPairMulti_AVX512(const double *srcU, const double *srcV, const uint8_t *const *refsU,
                               const uint8_t *const *refsV, intptr_t pitchU, intptr_t pitchV, int count, double *sads) {
    InGroupsOfFour(count, [&]<int G>(int i) {
        ScaledSadPairGroup<W, H, G>(srcU, srcV, refsU + i, refsV + i, pitchU, pitchV, sads + i);
    });
}

} // namespace

void InstallBlockKernelsAVX512(BlockKernelTables &t) {
    ForEachBlockSize<kBlockSizes>([&]<int W, int H>() {
        if constexpr (W % 8 == 0) t.scaledSadMultis[W][H] = &ScaledSadMulti_AVX512<W, H>;
        if constexpr (W == 4 || W % 8 == 0) t.scaledSadPairMultis[W][H] = &ScaledSadPairMulti_AVX512<W, H>;
    });
}
