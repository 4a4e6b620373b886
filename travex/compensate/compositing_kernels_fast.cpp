/*
 * Overwrites the overlap and averaging entries of a caller's table with instances built for AVX2
 * and FMA, once a run-time CPU check has passed. One instance is stored for each size in
 * kBlockSizes. On a CPU lacking either feature, or in a build for another architecture, the table
 * is left exactly as it was passed in.
 */
#include "compositing_kernels_fast.hpp"

#include "compositing_kernels.hpp"
#include "compositing_tables.hpp"
#include "vectors/block_sizes.hpp"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define TRAVEX_HAVE_AVX2_VARIANT 1
#endif

namespace {

#ifdef TRAVEX_HAVE_AVX2_VARIANT
// The reference bodies compiled for AVX2 with hardware FMA.  Contraction
// stays off, and a fused multiply-add rounds once either way, so the
// results are those of the references.
template <int W, int H>
[[gnu::target("avx2,fma")]] void Overlaps_avx2(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src,
                                               ptrdiff_t src_pitch, const double *window,
                                               ptrdiff_t window_pitch) {
    Overlaps_C<W, H>(dst, dst_pitch, src, src_pitch, window, window_pitch);
}

template <int W, int H>
[[gnu::target("avx2,fma")]] void Degrain_avx2(int radius, uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src,
                                              ptrdiff_t src_pitch, const uint8_t *const *refs,
                                              const ptrdiff_t *ref_pitches, double src_weight,
                                              const double *weights) {
    Degrain_C<W, H>(radius, dst, dst_pitch, src, src_pitch, refs, ref_pitches, src_weight, weights);
}

// Each fold expands to one assignment per index of kBlockSizes, whose sizes are template arguments
// and so must be compile-time constants. degovers and weights are not written and keep what the
// table already held.
template <std::size_t... I>
void FillAvx2(CompositingTables &t, std::index_sequence<I...>) {
    ((t.overs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Overlaps_avx2<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
    ((t.degs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Degrain_avx2<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
}
#endif

} // namespace

void InstallFastCompositingKernels(CompositingTables &tables) {
#ifdef TRAVEX_HAVE_AVX2_VARIANT
    __builtin_cpu_init();
    // Both features are tested because the kernels are compiled for both. Returning before the
    // first write means a table is never half replaced.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return;
    FillAvx2(tables, std::make_index_sequence<kBlockSizeCount>());
#else
    (void)tables;
#endif
}
