// The reference bodies compiled for AVX2 with hardware FMA, and the fused
// Degrain and Overlaps written with intrinsics so that its sums stay in
// registers across the references.  Contraction stays off, and a fused
// multiply-add rounds once either way, so the results are those of the
// references.  The bodies are always inlined, so this file emits no copy
// of a reference of its own.
#include "compositing_kernels_avx2.hpp"

#include "compositing_kernels.hpp"
#include "compositing_tables.hpp"
#include "degrain_weights.hpp"
#include "vectors/block_sizes.hpp"

#include <immintrin.h>
#include <utility>

namespace {

template <int W, int H>
void Overlaps_avx2(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src, ptrdiff_t src_pitch, const double *window,
                   ptrdiff_t window_pitch) {
    Overlaps_C<W, H>(dst, dst_pitch, src, src_pitch, window, window_pitch);
}

template <int W, int H>
void Degrain_avx2(int radius, uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src, ptrdiff_t src_pitch,
                  const uint8_t *const *refs, const ptrdiff_t *ref_pitches, double src_weight, const double *weights) {
    Degrain_C<W, H>(radius, dst, dst_pitch, src, src_pitch, refs, ref_pitches, src_weight, weights);
}

// Columns x .. x + 4·V − 1 of one row: V vectors of four doubles stay in
// registers while every reference is added.  Lane by lane the same
// operations as the reference: a product, fused multiply-adds in list
// order, the product with 1/256 rounded to float, the window's product, a
// division by 64 (a product with its exact reciprocal) and the sum.
template <int V>
[[gnu::always_inline]] inline void DegrainOverlapsColumns(int count, double *d, const float *s,
                                                          const uint8_t *const *refs, const ptrdiff_t *ref_pitches,
                                                          ptrdiff_t offset, int y, __m256d src_weight,
                                                          const double *weights, const double *win) {
    __m256d a[V];
    for (int v = 0; v < V; v++) a[v] = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(s + 4 * v)), src_weight);
    for (int j = 0; j < count; j++) {
        const float *r = reinterpret_cast<const float *>(refs[j] + y * ref_pitches[j] + offset);
        const __m256d w = _mm256_broadcast_sd(weights + j);
        for (int v = 0; v < V; v++) a[v] = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(r + 4 * v)), w, a[v]);
    }
    const __m256d scale = _mm256_set1_pd(1.0 / 256), sixtyFourth = _mm256_set1_pd(1.0 / 64);
    for (int v = 0; v < V; v++) {
        const __m256d sample = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(a[v], scale)));
        const __m256d term = _mm256_mul_pd(_mm256_mul_pd(sample, _mm256_loadu_pd(win + 4 * v)), sixtyFourth);
        _mm256_storeu_pd(d + 4 * v, _mm256_add_pd(_mm256_loadu_pd(d + 4 * v), term));
    }
}

template <int W, int H>
void DegrainOverlaps_avx2(int radius, uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src, ptrdiff_t src_pitch,
                          const uint8_t *const *refs, const ptrdiff_t *ref_pitches, double src_weight,
                          const double *weights, const double *window, ptrdiff_t window_pitch) {
    if constexpr (W % 4 != 0) {
        DegrainOverlaps_C<W, H>(radius, dst, dst_pitch, src, src_pitch, refs, ref_pitches, src_weight, weights,
                                window, window_pitch);
    } else {
        // At most four vectors at a time: with the weight and the loads
        // they fit the sixteen registers.
        constexpr int kChunk = W / 4 < 4 ? W / 4 : 4;
        static_assert(W % (4 * kChunk) == 0, "a row is whole chunks");
        const int count = 2 * radius;
        const __m256d sw = _mm256_set1_pd(src_weight);
        for (int y = 0; y < H; y++) {
            double *d = reinterpret_cast<double *>(dst + y * dst_pitch);
            const float *s = reinterpret_cast<const float *>(src + y * src_pitch);
            const double *win = window + y * window_pitch;
            for (int x = 0; x < W; x += 4 * kChunk)
                DegrainOverlapsColumns<kChunk>(count, d + x, s + x, refs, ref_pitches, ptrdiff_t(x) * 4, y, sw,
                                               weights, win + x);
        }
    }
}

double DegrainBlockWeights_avx2(int count, const double *thresholds, const double *sads, double *weights) {
    return DegrainBlockWeights_C(count, thresholds, sads, weights);
}

template <std::size_t... I>
void FillAvx2(CompositingTables &t, std::index_sequence<I...>) {
    ((t.overs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Overlaps_avx2<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
    ((t.degs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Degrain_avx2<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
    ((t.degovers[kBlockSizes[I].w][kBlockSizes[I].h] =
          &DegrainOverlaps_avx2<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
}

} // namespace

void InstallCompositingKernelsAVX2(CompositingTables &tables) {
    FillAvx2(tables, std::make_index_sequence<kBlockSizeCount>());
    tables.weights = &DegrainBlockWeights_avx2;
}
