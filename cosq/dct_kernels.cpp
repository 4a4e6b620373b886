/*
 * Picks the plane kernels for the three sample kinds. The AVX2 set replaces the reference set only
 * if both the caller's limit and the processor allow it.
 */
#include "dct_plane.hpp"

#include "framehost/kit/kernels.hpp"

namespace cosq {

const char *kernel_level_name(KernelLevel level) { return level == KernelLevel::Avx2 ? "avx2" : "reference"; }

DctKernels init_dct_kernels(KernelLevel limit) {
    DctKernels k{{dct_plane_reference<uint8_t>, dct_plane_reference<uint16_t>, dct_plane_reference<float>},
                 KernelLevel::Reference};
    if (limit < KernelLevel::Avx2 || !fh::kit::CpuRuns(fh::kit::CpuLevel::Avx2)) return k;
    k = DctKernels{{avx2::dct_plane<uint8_t>, avx2::dct_plane<uint16_t>, avx2::dct_plane<float>}, KernelLevel::Avx2};
    return k;
}

KernelLevel default_kernel_level() {
    // The override acts only here; a caller passing Avx2 explicitly bypasses it.
    return fh::kit::ScalarKernelsForced() ? KernelLevel::Reference : KernelLevel::Avx2;
}

} // namespace cosq
