/*
 * Finds each output pixel by testing every position of the window and keeping the largest or
 * smallest sample in the element. The table of kernels starts from it, and morph_runs falls back
 * on it when the plan has no terms or its workspace cannot be prepared.
 */
#include "morph_kernels.hpp"
#include "mirror.hpp"
#include "structuring_element.hpp"

namespace kerno {

template <typename T, MorphOp Op>
void morph_reference(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
                     const MorphPlan &plan, int max_value, MorphWorkspace &) {
    const int r = plan.r;
    for (int y = 0; y < height; ++y) {
        T *out = reinterpret_cast<T *>(dst + stride * y);
        for (int x = 0; x < width; ++x) {
            // With an empty element this value is the result. For Min it is also a cap: at 10
            // bits, a window holding only samples of 1500 gives 1023.
            int v = Op == MorphOp::Max ? 0 : max_value;
            for (int j = -r; j <= r; ++j) {
                // Row -2 of a plane 5 rows high reads row 2.
                const T *row = reinterpret_cast<const T *>(src + stride * mirror_index(y + j, height));
                for (int i = -r; i <= r; ++i) {
                    if (!element_has(plan.element, plan.size, i, j)) continue;
                    const int s = row[mirror_index(x + i, width)];
                    if (Op == MorphOp::Max ? s > v : s < v) v = s;
                }
            }
            out[x] = T(v);
        }
    }
}

// The template body is visible only here, so each combination used elsewhere must be instantiated
// here to link.
template void morph_reference<uint8_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                     const MorphPlan &, int, MorphWorkspace &);
template void morph_reference<uint8_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                     const MorphPlan &, int, MorphWorkspace &);
template void morph_reference<uint16_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                      const MorphPlan &, int, MorphWorkspace &);
template void morph_reference<uint16_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                      const MorphPlan &, int, MorphWorkspace &);

} // namespace kerno
