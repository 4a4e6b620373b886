// The reference bodies compiled for AVX2 with hardware FMA.  Contraction
// stays off, and a fused multiply-add rounds once either way, so the
// results are those of the references.  The bodies are always inlined, so
// this file emits no copy of a reference of its own.
#include "compositing_kernels_avx2.hpp"

#include "compositing_kernels.hpp"
#include "compositing_tables.hpp"
#include "vectors/block_sizes.hpp"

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

template <std::size_t... I>
void FillAvx2(CompositingTables &t, std::index_sequence<I...>) {
    ((t.overs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Overlaps_avx2<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
    ((t.degs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Degrain_avx2<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
}

} // namespace

void InstallCompositingKernelsAVX2(CompositingTables &tables) {
    FillAvx2(tables, std::make_index_sequence<kBlockSizeCount>());
}
