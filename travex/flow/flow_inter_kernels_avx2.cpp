// AVX2 interpolation kernels: four pixels at a time, their displaced
// samples gathered with 32-bit indices, widened to four doubles and combined
// with the reference's operations in the reference's order (no fused
// multiply-adds; division by a power of two is the exact product with its
// reciprocal).  Columns left over at the end of a row, and planes whose
// sample offsets do not fit 32 bits, go through the reference.
#include "flow/flow_inter_kernels_avx2.hpp"

#include "flow/flow_inter_kernel_bodies.h"

#include <immintrin.h>

#include <cstdint>

namespace {

using namespace flowinter;

// Every gathered index is a displacement of at most the plane's rows and
// columns from the current row; it fits when the plane's samples do.
bool IndicesFit(const FlowInterPlanes &p, int pel) {
    const int64_t pitch = p.refPitch / int64_t(sizeof(float));
    return (int64_t(pel) * (p.height + 1) + 1) * (pitch + 1) + int64_t(pel) * (p.width + 1) < (int64_t(1) << 30);
}

// Four pixels from column x of one row.
struct Quad {
    const float *f, *b;   // row pel·y of both frames
    __m128i pitch;        // samples
    __m128i column;       // pel·(x + lane)
    const int *field;     // pixel planes at (x, y): offset of the row plus x
    ptrdiff_t k;
};

inline __m128i Load4(const int *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m256d Load4(const double *p) { return _mm256_loadu_pd(p); }

// s·v >> 8 for four vector components.
inline __m128i Scale(__m128i v, int s) { return _mm_srai_epi32(_mm_mullo_epi32(v, _mm_set1_epi32(s)), 8); }

inline __m128i Index(__m128i column, __m128i dx, __m128i dy, __m128i pitch) {
    return _mm_add_epi32(_mm_mullo_epi32(dy, pitch), _mm_add_epi32(column, dx));
}

inline __m128 Gather(const float *row, __m128i index) { return _mm_i32gather_ps(row, index, 4); }

// The four samples of `row` displaced by s·(vx, vy) >> 8 from the columns.
inline __m128 Displaced(const float *row, __m128i column, __m128i pitch, const int *vx, const int *vy, int s) {
    return Gather(row, Index(column, Scale(Load4(vx), s), Scale(Load4(vy), s), pitch));
}

inline __m256d Widen(__m128 v) { return _mm256_cvtps_pd(v); }
inline __m256d Set(double v) { return _mm256_set1_pd(v); }
inline __m256d Add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d Sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d Mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
inline void Store(float *dst, __m256d v) { _mm_storeu_ps(dst, _mm256_cvtpd_ps(v)); }

// std::min(a, b) is b < a ? b : a, which is minps with the operands swapped;
// likewise std::max.
inline __m128 Median(__m128 a, __m128 b, __m128 c) {
    const __m128 lo = _mm_min_ps(b, a), hi = _mm_max_ps(b, a);
    return _mm_max_ps(_mm_min_ps(c, hi), lo);
}

// Runs body(dst, f, b, pitch, column, k) for every four pixels of every row:
// f and b the rows pel·y of both frames, column pel·(x + lane), k the
// offset of (x, y) in the pixel planes.
template <int Pel, void (*RowReference)(const FlowInterPlanes &, int, int), typename Body>
inline void EveryFourPixels(const FlowInterPlanes &p, const Body &body) {
    if (!IndicesFit(p, Pel)) {
        for (int y = 0; y < p.height; y++) RowReference(p, y, 0);
        return;
    }
    const ptrdiff_t pitch = p.refPitch / ptrdiff_t(sizeof(float));
    const __m128i pitch4 = _mm_set1_epi32(int(pitch));
    const __m128i lanes = _mm_setr_epi32(0, Pel, 2 * Pel, 3 * Pel);
    for (int y = 0; y < p.height; y++) {
        const ptrdiff_t offset = ptrdiff_t(Pel) * y * pitch;
        const float *f = reinterpret_cast<const float *>(p.prefF) + offset;
        const float *b = reinterpret_cast<const float *>(p.prefB) + offset;
        const ptrdiff_t k = ptrdiff_t(y) * p.fieldPitch;
        float *dst = reinterpret_cast<float *>(p.dst + ptrdiff_t(y) * p.dstPitch);
        int x = 0;
        for (; x + 4 <= p.width; x += 4)
            body(dst + x, f, b, pitch4, _mm_add_epi32(_mm_set1_epi32(Pel * x), lanes), k + x);
        RowReference(p, y, x);
    }
}

struct InterBody {
    const FlowInterPlanes &p;
    int t, u;
    void operator()(float *dst, const float *f, const float *b, __m128i pitch, __m128i column,
                         ptrdiff_t k) const {
        const __m256d c255 = Set(255), inv256 = Set(1.0 / 256);
        const __m256d L = Widen(Displaced(f, column, pitch, p.VXF + k, p.VYF + k, t));
        const __m256d M = Widen(Displaced(b, column, pitch, p.VXB + k, p.VYB + k, u));
        const __m256d N0 = Widen(Gather(f, column)), R0 = Widen(Gather(b, column));
        const __m256d mF = Load4(p.mF + k), mB = Load4(p.mB + k);
        const __m256d iF = Sub(c255, mF), iB = Sub(c255, mB);
        const __m256d T1 = Mul(Add(Mul(iF, L), Mul(Mul(mF, Add(Mul(iB, M), Mul(mB, N0))), inv256)), inv256);
        const __m256d T2 = Mul(Add(Mul(iB, M), Mul(Mul(mB, Add(Mul(iF, L), Mul(mF, R0))), inv256)), inv256);
        Store(dst, Mul(Add(Mul(Set(u), T1), Mul(Set(t), T2)), inv256));
    }
};

struct ExtraBody {
    const FlowInterPlanes &p;
    int t, u;
    void operator()(float *dst, const float *f, const float *b, __m128i pitch, __m128i column,
                         ptrdiff_t k) const {
        const __m256d c255 = Set(255), inv256 = Set(1.0 / 256);
        const __m128 L = Displaced(f, column, pitch, p.VXF + k, p.VYF + k, t);
        const __m128 M = Displaced(b, column, pitch, p.VXB + k, p.VYB + k, u);
        const __m128 K = Displaced(f, column, pitch, p.VXFF + k, p.VYFF + k, t);
        const __m128 P = Displaced(b, column, pitch, p.VXBB + k, p.VYBB + k, u);
        const __m256d A = Widen(Median(L, M, K)), B = Widen(Median(L, M, P));
        const __m256d mF = Load4(p.mF + k), mB = Load4(p.mB + k);
        const __m256d back = Mul(Mul(Set(t), Add(Mul(mB, A), Mul(Sub(c255, mB), Widen(M)))), inv256);
        const __m256d forth = Mul(Mul(Set(u), Add(Mul(mF, B), Mul(Sub(c255, mF), Widen(L)))), inv256);
        Store(dst, Mul(Add(back, forth), inv256));
    }
};

// Pel 1 shares the vectors of even columns with the odd column after them,
// whose positions are held to lastColumn.
template <int Pel>
struct SimpleBody {
    const FlowInterPlanes &p;
    int t, u, sF, sB;
    void operator()(float *dst, const float *f, const float *b, __m128i pitch, __m128i column,
                         ptrdiff_t k) const {
        __m128i vxF = Load4(p.VXF + k), vyF = Load4(p.VYF + k), vxB = Load4(p.VXB + k), vyB = Load4(p.VYB + k);
        if constexpr (Pel == 1) {
            vxF = _mm_shuffle_epi32(vxF, _MM_SHUFFLE(2, 2, 0, 0));
            vyF = _mm_shuffle_epi32(vyF, _MM_SHUFFLE(2, 2, 0, 0));
            vxB = _mm_shuffle_epi32(vxB, _MM_SHUFFLE(2, 2, 0, 0));
            vyB = _mm_shuffle_epi32(vyB, _MM_SHUFFLE(2, 2, 0, 0));
        }
        __m128i cF = _mm_add_epi32(column, Scale(vxF, sF)), cB = _mm_add_epi32(column, Scale(vxB, sB));
        if constexpr (Pel == 1) {
            const __m128i last = _mm_set1_epi32(p.lastColumn);
            cF = _mm_blend_epi32(cF, _mm_min_epi32(cF, last), 0b1010);
            cB = _mm_blend_epi32(cB, _mm_min_epi32(cB, last), 0b1010);
        }
        const __m128 F = Gather(f, _mm_add_epi32(_mm_mullo_epi32(Scale(vyF, sF), pitch), cF));
        const __m128 B = Gather(b, _mm_add_epi32(_mm_mullo_epi32(Scale(vyB, sB), pitch), cB));
        const __m256d mF = Load4(p.mF + k), mB = Load4(p.mB + k);
        if (t == 128) {
            const __m256d sum = Widen(_mm_add_ps(F, B)), difference = Widen(_mm_sub_ps(B, F));
            Store(dst, Mul(Add(Mul(sum, Set(256)), Mul(difference, Sub(mF, mB))), Set(1.0 / 512)));
            return;
        }
        const __m256d c255 = Set(255), C = Widen(F), D = Widen(B);
        const __m256d forth = Mul(Set(u), Add(Mul(Sub(c255, mF), C), Mul(mF, D)));
        const __m256d back = Mul(Set(t), Add(Mul(Sub(c255, mB), D), Mul(mB, C)));
        Store(dst, Mul(Add(forth, back), Set(1.0 / 65536)));
    }
};

template <int Pel>
void RealFlowInter_avx2(const FlowInterPlanes &p) {
    EveryFourPixels<Pel, &RealFlowInterRow_C<Pel>>(p, InterBody{p, p.time256, 256 - p.time256});
}

template <int Pel>
void RealFlowInterExtra_avx2(const FlowInterPlanes &p) {
    EveryFourPixels<Pel, &RealFlowInterExtraRow_C<Pel>>(p, ExtraBody{p, p.time256, 256 - p.time256});
}

template <int Pel>
void RealFlowInterSimple_avx2(const FlowInterPlanes &p) {
    const int t = p.time256, u = 256 - t;
    const int sF = t == 128 ? 128 : t, sB = t == 128 ? 128 : u;   // v >> 1 = 128·v >> 8
    EveryFourPixels<Pel, &RealFlowInterSimpleRow_C<Pel>>(p, SimpleBody<Pel>{p, t, u, sF, sB});
}

template <int Pel>
void FillPel(FlowInterKernelTable &t) {
    t.kernels[int(FlowInterKind::Inter)][Pel] = &RealFlowInter_avx2<Pel>;
    t.kernels[int(FlowInterKind::Extra)][Pel] = &RealFlowInterExtra_avx2<Pel>;
    t.kernels[int(FlowInterKind::Simple)][Pel] = &RealFlowInterSimple_avx2<Pel>;
}

} // namespace

void InstallFlowInterKernelsAVX2(FlowInterKernelTable &table) {
    FillPel<1>(table);
    FillPel<2>(table);
    FillPel<4>(table);
}
