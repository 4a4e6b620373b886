/*
 * Builds and hands out the dispatch tables for block interpolation. One table holds only the
 * scalar references; the other starts as a fresh set of references and has faster kernels
 * installed over it. Both are function-local statics, so their first use constructs them once even
 * when threads race, and the returned references stay valid until program exit.
 */
#include "compensate/interpolation_tables.hpp"

#include "compensate/interpolation_kernels.hpp"
#include "compensate/interpolation_kernels_avx2.hpp"
#include "framehost/kit/kernels.hpp"

#include <memory>

namespace {

template <InterpolationMode Mode>
void Result_C(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *mcb, ptrdiff_t mcb_pitch, const uint8_t *mcf,
              ptrdiff_t mcf_pitch, const uint8_t *right, ptrdiff_t right_pitch, const uint8_t *left,
              ptrdiff_t left_pitch, const double *mask_b, ptrdiff_t mask_pitch, const double *mask_f,
              const double *mask_o, int width, int height, int t) {
    RealResultBlock_C<Mode>(dst, dst_pitch, mcb, mcb_pitch, mcf, mcf_pitch, right, right_pitch, left, left_pitch,
                            mask_b, mask_pitch, mask_f, mask_o, width, height, t);
}

void CrossFadeReference(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *right, ptrdiff_t right_pitch,
                        const uint8_t *left, ptrdiff_t left_pitch, int width, int height, int t) {
    CrossFade_C(dst, dst_pitch, right, right_pitch, left, left_pitch, width, height, t);
}

// Each call makes a separate table, so installing faster kernels into one leaves the reference
// table unchanged.
std::unique_ptr<InterpolationTables> MakeReferences() {
    using M = InterpolationMode;
    auto t = std::make_unique<InterpolationTables>();
    SetInterpolationModes(*t, {&Result_C<M::Average>, &Result_C<M::MedianOfStatic>, &Result_C<M::MedianOfMoved>,
                               &Result_C<M::Masked>, &Result_C<M::MaskedOrStatic>, &Result_C<M::Mask>});
    t->crossFade = &CrossFadeReference;
    return t;
}

} // namespace

void SetInterpolationModes(InterpolationTables &tables, const RealResultBlockFunction (&combinations)[6]) {
    // Modes 3 to 8 fold onto combinations 3 to 5: mode 5 gives 3 + 2 % 3 = 5 (Mask), mode 6 gives
    // 3 + 3 % 3 = 3 (Masked) and mode 7 gives 4 (MaskedOrStatic).
    for (int mode = 0; mode < kInterpolationModes; mode++)
        tables.results[mode] = combinations[mode < 3 ? mode : 3 + (mode - 3) % 3];
}

const InterpolationTables &referenceInterpolationTables() {
    static const std::unique_ptr<InterpolationTables> tables = MakeReferences();
    return *tables;
}

namespace {

const InterpolationTables &fastestInterpolationTables() {
    static const std::unique_ptr<InterpolationTables> tables = [] {
        // Starting from the references means an entry that no installer replaces still points to a
        // working kernel.
        auto t = MakeReferences();
        fh::kit::InstallKernels(*t, fh::kit::BestCpuLevel(),
                                {{fh::kit::CpuLevel::Avx2, InstallInterpolationKernelsAVX2}});
        return t;
    }();
    return *tables;
}

} // namespace

const InterpolationTables &interpolationTables() {
    // Both arguments are evaluated before the choice is made, so the first call builds both
    // tables.
    return fh::kit::InstanceTable(referenceInterpolationTables(), fastestInterpolationTables());
}
