/*
 * Picks the blur function for each sample size, starting from the reference pair and switching
 * both entries to AVX2 only when the limit and the processor allow it.
 */
#include "blur_kernels.hpp"

#include "framehost/kit/kernels.hpp"

namespace lissar {

const char *kernel_level_name(KernelLevel level) { return level == KernelLevel::Avx2 ? "avx2" : "reference"; }

BlurKernels init_blur_kernels(KernelLevel limit) {
    BlurKernels k{{blurPlane8, blurPlane16}, {KernelLevel::Reference, KernelLevel::Reference}};
    // The limit is tested first, so a reference limit returns without asking about the processor.
    if (limit < KernelLevel::Avx2 || !fh::kit::CpuRuns(fh::kit::CpuLevel::Avx2)) return k;
    k.fn[0] = avx2::blurPlane8;
    k.fn[1] = avx2::blurPlane16;
    k.level[0] = k.level[1] = KernelLevel::Avx2;
    return k;
}

KernelLevel default_kernel_level() {
    return fh::kit::ScalarKernelsForced() ? KernelLevel::Reference : KernelLevel::Avx2;
}

} // namespace lissar
