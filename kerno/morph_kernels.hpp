// The morphology kernel family: maximum (dilation) or minimum (erosion) of
// a plane over a structuring element, for 8- and 16-bit samples.
//
// Every entry computes, for each output pixel, the extreme of the input
// pixels whose window position is in the element, with mirrored borders;
// erosion starts from max_value (2^bits - 1), dilation from 0.  Source and
// destination must not overlap; stride is in bytes.  The workspace holds
// the buffers of the call; the reference needs none.
#pragma once

#include "morph_plan.hpp"
#include "morph_workspace.hpp"

#include <cstddef>
#include <cstdint>

namespace kerno {

using MorphFn = void (*)(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
                         const MorphPlan &plan, int max_value, MorphWorkspace &work);

enum class MorphOp { Max = 0, Min = 1 };

// Implementation levels, slowest first.
enum class KernelLevel { Reference = 0, Runs = 1, RunsAvx2 = 2 };
inline constexpr int kKernelLevels = 3;
const char *kernel_level_name(KernelLevel level);

struct MorphKernels {
    MorphFn fn[2][2]; // [MorphOp][0 for 8-bit, 1 for 16-bit samples]
    KernelLevel level[2][2];
    MorphFn get(MorphOp op, int bytes_per_sample) const { return fn[int(op)][bytes_per_sample - 1]; }
};

// Fills the table with the reference, then overwrites entries with faster
// versions up to `limit` and what the CPU supports.
MorphKernels init_morph_kernels(KernelLevel limit = KernelLevel::RunsAvx2);

// The level a filter instance uses: the best one, or the reference when
// the environment variable FH_SCALAR_KERNELS is set to a non-empty value
// other than "0".
KernelLevel default_kernel_level();

// Reference: a plain scan of the element for every pixel.
template <typename T, MorphOp Op>
void morph_reference(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
                     const MorphPlan &plan, int max_value, MorphWorkspace &work);

namespace runs {
template <typename T, MorphOp Op>
void morph_runs(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
                const MorphPlan &plan, int max_value, MorphWorkspace &work);
}
namespace runs_avx2 {
template <typename T, MorphOp Op>
void morph_runs(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
                const MorphPlan &plan, int max_value, MorphWorkspace &work);
}

} // namespace kerno
