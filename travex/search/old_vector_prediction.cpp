/*
 * Samples an old vector field at the block centres of a new grid. Each new centre is located among
 * the old block centres, the vector is picked or mixed there, and its components are converted to
 * the new pel. Identical grids with equal pel give the old vectors back unchanged.
 */
#include "search/old_vector_prediction.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

VectorStart OldVectorAt(const LevelVectors &old, int64_t cx, int64_t cy, bool smooth) {
    const int64_t sx = old.blockWidth - old.overlapX, sy = old.blockHeight - old.overlapY;
    const int64_t hx = old.blockWidth / 2, hy = old.blockHeight / 2;
    const int64_t i0 = (cx - hx) / sx, j0 = (cy - hy) / sy;   // toward zero
    // With width 16 and overlap 8, centre 21 gives i0 = (21 - 8) / 8 = 1 and dx = 21 - 16 = 5,
    // past half the step of 8, so the nearest column is 2. Centres before the first block's get dx
    // = 0.
    const int64_t dx = std::max<int64_t>(0, cx - (i0 * sx + hx));
    const int64_t dy = std::max<int64_t>(0, cy - (j0 * sy + hy));
    auto column = [&](int64_t i) { return std::clamp<int64_t>(i, 0, old.blocksX - 1); };
    auto row = [&](int64_t j) { return std::clamp<int64_t>(j, 0, old.blocksY - 1); };
    const int64_t c0 = column(i0), c1 = column(i0 + 1), r0 = row(j0), r1 = row(j0 + 1);
    auto at = [&](int64_t c, int64_t r) -> const VectorStructure & {
        return old.blocks[size_t(r * old.blocksX + c)].vector;
    };
    if (!smooth) {
        const VectorStructure &v = at(2 * dx >= sx ? c1 : c0, 2 * dy >= sy ? r1 : r0);
        return {v.x, v.y};
    }
    auto mix = [&](auto component) {
        // The rows stay scaled by sx until the final division, which keeps the horizontal fraction
        // through the vertical mix.
        const int64_t top = component(at(c0, r0)) * sx + (component(at(c1, r0)) - component(at(c0, r0))) * dx;
        const int64_t bottom = component(at(c0, r1)) * sx + (component(at(c1, r1)) - component(at(c0, r1))) * dx;
        return int32_t((top + (bottom - top) * dy / sy) / sx);
    };
    return {mix([](const VectorStructure &v) { return int64_t(v.x); }),
            mix([](const VectorStructure &v) { return int64_t(v.y); })};
}

int32_t ConvertPel(int32_t v, int log2From, int log2To) {
    // Shifting the magnitude rounds toward zero: -7 from quarter to half pel gives 14 >> 2 = 3, so
    // -3. Widening first lets the smallest 32-bit value be negated.
    const int64_t a = (std::abs(int64_t(v)) << log2To) >> log2From;
    const int64_t r = v < 0 ? -a : a;
    return int32_t(std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void PredictFromOldVectors(const LevelVectors &old, const NewBlockGrid &g, bool smooth,
                           std::vector<VectorStructure> &starts) {
    const int64_t stepX = g.blockWidth - g.overlapX, stepY = g.blockHeight - g.overlapY;
    for (int by = 0; by < g.blocksY; ++by)
        for (int bx = 0; bx < g.blocksX; ++bx) {
            const VectorStart v =
                OldVectorAt(old, bx * stepX + g.blockWidth / 2, by * stepY + g.blockHeight / 2, smooth);
            VectorStructure &s = starts[size_t(int64_t(by) * g.blocksX + bx)];
            s.x = ConvertPel(v.x, old.log2Pel, g.log2Pel);
            s.y = ConvertPel(v.y, old.log2Pel, g.log2Pel);
        }
}
