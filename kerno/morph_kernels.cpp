/*
 * Picks the functions that do the morphology, in a table indexed by maximum or minimum and by
 * sample size. init_morph_kernels first fills it with the reference and then overwrites it level
 * by level, so each early return leaves a complete table. default_kernel_level supplies the limit
 * that a filter instance starts from.
 */
#include "morph_kernels.hpp"

#include "framehost/kit/kernels.hpp"

namespace kerno {

const char *kernel_level_name(KernelLevel level) {
    switch (level) {
    case KernelLevel::Reference: return "reference";
    case KernelLevel::Runs: return "runs";
    case KernelLevel::RunsAvx2: return "runs_avx2";
    }
    return "?";
}

namespace {

// The order of f8 and f16 must match MorphKernels::get, which indexes by bytes per sample minus
// one.
template <MorphOp Op> void set_entries(MorphKernels &k, MorphFn f8, MorphFn f16, KernelLevel level) {
    k.fn[int(Op)][0] = f8;
    k.fn[int(Op)][1] = f16;
    k.level[int(Op)][0] = level;
    k.level[int(Op)][1] = level;
}

} // namespace

MorphKernels init_morph_kernels(KernelLevel limit) {
    MorphKernels k{};
    set_entries<MorphOp::Max>(k, morph_reference<uint8_t, MorphOp::Max>, morph_reference<uint16_t, MorphOp::Max>,
                              KernelLevel::Reference);
    set_entries<MorphOp::Min>(k, morph_reference<uint8_t, MorphOp::Min>, morph_reference<uint16_t, MorphOp::Min>,
                              KernelLevel::Reference);
    if (limit < KernelLevel::Runs) return k;
    set_entries<MorphOp::Max>(k, runs::morph_runs<uint8_t, MorphOp::Max>, runs::morph_runs<uint16_t, MorphOp::Max>,
                              KernelLevel::Runs);
    set_entries<MorphOp::Min>(k, runs::morph_runs<uint8_t, MorphOp::Min>, runs::morph_runs<uint16_t, MorphOp::Min>,
                              KernelLevel::Runs);
    // The limit alone is not enough: AVX2 code would stop with an illegal instruction on a CPU
    // without it.
    if (limit < KernelLevel::RunsAvx2 || !fh::kit::CpuRuns(fh::kit::CpuLevel::Avx2)) return k;
    set_entries<MorphOp::Max>(k, runs_avx2::morph_runs<uint8_t, MorphOp::Max>,
                              runs_avx2::morph_runs<uint16_t, MorphOp::Max>, KernelLevel::RunsAvx2);
    set_entries<MorphOp::Min>(k, runs_avx2::morph_runs<uint8_t, MorphOp::Min>,
                              runs_avx2::morph_runs<uint16_t, MorphOp::Min>, KernelLevel::RunsAvx2);
    return k;
}

KernelLevel default_kernel_level() {
    // RunsAvx2 is only a ceiling here, as init_morph_kernels still asks the CPU.
    return fh::kit::ScalarKernelsForced() ? KernelLevel::Reference : KernelLevel::RunsAvx2;
}

} // namespace kerno
