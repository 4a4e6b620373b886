// The buffers of one morphology call.  A filter instance keeps them from
// frame to frame (a pool, one per request running at once), so that a
// steady stream of frames allocates nothing; prepare() sizes them outside
// the kernel objects, which only index them.
#pragma once

#include "morph_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kerno {

struct MorphWorkspace {
    // Mirrored row and column of every window position: entry k is for
    // coordinate k - r.
    std::vector<int> row_at, column_at;
    // The span rows, with r mirrored columns on either side.
    std::vector<uint8_t> scratch;
    size_t pitch = 0; // samples per scratch row
    // Row pointers: two sets of plan.fold_inputs, then one per span; per
    // sample size.
    std::vector<const uint8_t *> rows8;
    std::vector<const uint16_t *> rows16;
    // The eroded or dilated plane between the passes of Open and Close.
    std::vector<uint8_t> plane;

    // Readies the span path of `plan` for a plane; false when its scratch
    // would pass kMaxScratchBytes (the plain scan is used instead).
    bool prepare(const MorphPlan &plan, int width, int height, int bytes_per_sample);
};

// Above this much scratch the plain scan is used instead (absurdly large
// elements on wide planes).
inline constexpr size_t kMaxScratchBytes = size_t(64) << 20;

} // namespace kerno
