/*
 * Gives the inlined interpolation bodies AVX2 entry points and writes their addresses into a
 * dispatch table. Every wrapper passes its arguments straight through, so the arithmetic stays in
 * one place and a change to a reference body reaches this version too. The installer replaces
 * every entry of the table it is given, and must run before that table is shared with readers.
 */
#include "compensate/interpolation_kernels_avx2.hpp"

#include "compensate/interpolation_kernels.hpp"
#include "compensate/interpolation_tables.hpp"

namespace {

// The reference bodies compiled for AVX2 with hardware FMA.  Contraction
// stays off, and a fused multiply-add rounds once either way, so the
// results are those of the references.
template <InterpolationMode Mode>
void Result_avx2(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *mcb, ptrdiff_t mcb_pitch, const uint8_t *mcf,
                 ptrdiff_t mcf_pitch, const uint8_t *right, ptrdiff_t right_pitch, const uint8_t *left,
                 ptrdiff_t left_pitch, const double *mask_b, ptrdiff_t mask_pitch, const double *mask_f,
                 const double *mask_o, int width, int height, int t) {
    RealResultBlock_C<Mode>(dst, dst_pitch, mcb, mcb_pitch, mcf, mcf_pitch, right, right_pitch, left, left_pitch,
                            mask_b, mask_pitch, mask_f, mask_o, width, height, t);
}

void CrossFade_avx2(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *right, ptrdiff_t right_pitch,
                    const uint8_t *left, ptrdiff_t left_pitch, int width, int height, int t) {
    CrossFade_C(dst, dst_pitch, right, right_pitch, left, left_pitch, width, height, t);
}

} // namespace

void InstallInterpolationKernelsAVX2(InterpolationTables &tables) {
    using M = InterpolationMode;
    // The order must follow InterpolationMode, since the table is filled by position; the last
    // three pointers each serve two modes.
    SetInterpolationModes(tables, {&Result_avx2<M::Average>, &Result_avx2<M::MedianOfStatic>,
                                   &Result_avx2<M::MedianOfMoved>, &Result_avx2<M::Masked>,
                                   &Result_avx2<M::MaskedOrStatic>, &Result_avx2<M::Mask>});
    // The cross-fade sits outside the mode array, so it needs its own assignment.
    tables.crossFade = &CrossFade_avx2;
}
