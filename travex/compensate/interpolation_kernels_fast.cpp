/*
 * Compiles the interpolation bodies for AVX2 and FMA through per-function target attributes, so
 * the rest of the file keeps the build's baseline instruction set. The installer tests the running
 * CPU itself and then overwrites the whole table, or leaves it as it was. The caller must
 * therefore pass a table already filled with working kernels.
 */
#include "compensate/interpolation_kernels_fast.hpp"

#include "compensate/interpolation_kernels.hpp"
#include "compensate/interpolation_tables.hpp"

#if defined(__x86_64__) || defined(__i386__)
// The target attribute and CPU builtins used below name x86 features, so on other processors the
// wrappers vanish and the installer does nothing.
#define TRAVEX_HAVE_AVX2_VARIANT 1
#endif

namespace {

#ifdef TRAVEX_HAVE_AVX2_VARIANT
// The reference bodies compiled for AVX2 with hardware FMA.  Contraction
// stays off, and a fused multiply-add rounds once either way, so the
// results are those of the references.
template <InterpolationMode Mode>
[[gnu::target("avx2,fma")]] void Result_avx2(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *mcb,
                                             ptrdiff_t mcb_pitch, const uint8_t *mcf, ptrdiff_t mcf_pitch,
                                             const uint8_t *right, ptrdiff_t right_pitch, const uint8_t *left,
                                             ptrdiff_t left_pitch, const double *mask_b, ptrdiff_t mask_pitch,
                                             const double *mask_f, const double *mask_o, int width, int height,
                                             int t) {
    // The body takes on this function's target only because it is inlined here; as a separate call
    // it would run as baseline code.
    RealResultBlock_C<Mode>(dst, dst_pitch, mcb, mcb_pitch, mcf, mcf_pitch, right, right_pitch, left, left_pitch,
                            mask_b, mask_pitch, mask_f, mask_o, width, height, t);
}

[[gnu::target("avx2,fma")]] void CrossFade_avx2(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *right,
                                                ptrdiff_t right_pitch, const uint8_t *left, ptrdiff_t left_pitch,
                                                int width, int height, int t) {
    CrossFade_C(dst, dst_pitch, right, right_pitch, left, left_pitch, width, height, t);
}
#endif

} // namespace

void InstallFastInterpolationKernels(InterpolationTables &tables) {
#ifdef TRAVEX_HAVE_AVX2_VARIANT
    __builtin_cpu_init();
    // AVX2 and FMA are separate CPU feature bits and the wrappers may use both, so both are
    // tested. Returning before the first write avoids a half-replaced table.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return;
    using M = InterpolationMode;
    SetInterpolationModes(tables, {&Result_avx2<M::Average>, &Result_avx2<M::MedianOfStatic>,
                                   &Result_avx2<M::MedianOfMoved>, &Result_avx2<M::Masked>,
                                   &Result_avx2<M::MaskedOrStatic>, &Result_avx2<M::Mask>});
    tables.crossFade = &CrossFade_avx2;
#else
    (void)tables;
#endif
}
