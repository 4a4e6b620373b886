/*
 * Sizes a workspace for one plan and plane: the scratch limit is checked first, then the mirrored
 * index tables are refilled and the byte and pointer buffers grown where they are too short.
 */
#include "morph_workspace.hpp"

#include "mirror.hpp"

namespace kerno {

namespace {

void fill_mirrored(std::vector<int> &at, int n, int r) {
    at.resize(size_t(n) + 2 * size_t(r));
    for (size_t k = 0; k < at.size(); ++k) {
        const int64_t c = int64_t(k) - r;
        at[k] = c >= 0 && c < n ? int(c) : mirror_index(c, n);
    }
}

} // namespace

bool MorphWorkspace::prepare(const MorphPlan &plan, int width, int height, int bytes_per_sample) {
    pitch = size_t(width) + 2 * size_t(plan.r);
    const size_t scratch_bytes = plan.by_points ? 0 : size_t(plan.scratch_rows) * pitch * size_t(bytes_per_sample);
    if (scratch_bytes > kMaxScratchBytes) return false;
    fill_mirrored(row_at, height, plan.r);
    fill_mirrored(column_at, width, plan.r);
    if (scratch.size() < scratch_bytes) scratch.resize(scratch_bytes);
    const size_t pointers = 2 * size_t(plan.fold_inputs) + plan.spans.size();
    // Only the pointer set of the sample size in use grows; like scratch, it keeps its length when
    // a later plane needs less.
    if (bytes_per_sample == 1 && rows8.size() < pointers) rows8.resize(pointers);
    if (bytes_per_sample == 2 && rows16.size() < pointers) rows16.resize(pointers);
    return true;
}

} // namespace kerno
