/*
 * Weaves sub-pixel planes into one enlarged picture, row by row, in portable code, and builds the
 * table from which callers pick a version by log2 of pel. Faster versions are laid over a copy of
 * the reference table, so an entry without one still works.
 */
#include "super/merge_kernels.hpp"

#include "super/merge_kernel_rows.h"

namespace merge_reference {

template <int PEL>
void MergePlanes(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *const *subPlanes, ptrdiff_t srcPitch, int width,
                 int height) {
    for (int i = 0; i < height; i++)
        for (int k = 0; k < PEL; k++) {
            const uint8_t *sources[PEL];
            merge_rows::RowSources<PEL>(sources, subPlanes, srcPitch, i, k);
            merge_rows::InterleaveRow<PEL>(dst + (ptrdiff_t(PEL) * i + k) * dstPitch, sources, 0, width);
        }
}

// The template body is visible only in this translation unit, so other units can link just the
// sizes instantiated here.
template void MergePlanes<1>(uint8_t *, ptrdiff_t, const uint8_t *const *, ptrdiff_t, int, int);
template void MergePlanes<2>(uint8_t *, ptrdiff_t, const uint8_t *const *, ptrdiff_t, int, int);
template void MergePlanes<4>(uint8_t *, ptrdiff_t, const uint8_t *const *, ptrdiff_t, int, int);

} // namespace merge_reference

const MergeKernelTable &ReferenceMergeKernels() {
    using namespace merge_reference;
    static const MergeKernelTable table{{&MergePlanes<1>, &MergePlanes<2>, &MergePlanes<4>}};
    return table;
}

MergeKernelTable MergeKernels(fh::kit::CpuLevel limit) {
    MergeKernelTable table = ReferenceMergeKernels();
    // Entry 0 stays the reference on every CPU, as the AVX2 installer replaces only entries 1 and
    // 2.
    fh::kit::InstallKernels(table, limit, {{fh::kit::CpuLevel::Avx2, InstallMergeKernelsAVX2}});
    return table;
}
