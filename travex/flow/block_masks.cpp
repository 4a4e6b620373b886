/*
 * Fills per-block masks from the finest level of a vector reader. Both entry points clear the
 * mask, turn the time position and block step into a fixed-point scale (4096 is one block per
 * vector unit), then visit the blocks in row order. The SAD mask writes each cell once, from a
 * block looked up along the vector; the occlusion mask compares neighbouring vectors and raises
 * runs of cells, so a cell can be touched by several blocks. Values go through CapMask before they
 * reach the mask, which keeps NaN out of the maxima.
 */
#include "flow/block_masks.hpp"

#include "vectors/fake_group_of_planes.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// min(value, 255), with a value that is not a number taken as 0.
double CapMask(double value) {
    // A NaN fails this comparison and reaches the next line, where it is the one value unequal to
    // itself. An infinity from pow ends here as 255.
    if (value >= 255.0) return 255.0;
    return value == value ? value : 0.0;
}

void ZeroMask(double *mask, int pitch, int blockCountY) {
    std::fill(mask, mask + ptrdiff_t(pitch) * blockCountY, 0.0);
}

// v·factor / 4096 truncated toward zero, in 64 bits: vectors come from frames.
int64_t ScaledShift(int32_t v, int64_t factor) { return int64_t(v) * factor / 4096; }

// The occlusion value of a vector difference d (> 0) with factor f.
double OcclusionValue(int64_t d, double f, double gamma) {
    // The difference of two 32-bit components is below 2^32, so d * 255 fits in 64 bits. Gamma 1
    // takes the linear path and skips pow.
    const double value = gamma == 1.0 ? double(d * 255) * f : 255.0 * std::pow(f * double(d), gamma);
    return CapMask(value);
}

// Keeping the maximum makes the result independent of the order in which overlapping runs are
// drawn.
void Raise(double &cell, double value) { cell = std::max(cell, value); }

} // namespace

void MakeSADMaskTime(const FakeGroupOfPlanes &reader, int blockCountX, int blockCountY, double factor,
                     double gamma, int pel, double *mask, int pitch, int time256, int stepX, int stepY) {
    ZeroMask(mask, pitch, blockCountY);
    const LevelVectors &finest = reader.level(0);
    // Blocks per vector unit, times 4096. With time256 128, pel 2 and a step of 8 this is 128 * 16
    // / 16 = 128, so a vector of 64 (32 pixels, 4 blocks) moves the lookup by 64 * 128 / 4096 = 2
    // blocks, half its length.
    const int64_t dX = int64_t(256 - time256) * 16 / (int64_t(pel) * stepX);
    const int64_t dY = int64_t(256 - time256) * 16 / (int64_t(pel) * stepY);
    for (int by = 0; by < blockCountY; by++)
        for (int bx = 0; bx < blockCountX; bx++) {
            const VectorStructure &v = finest[by * blockCountX + bx].vector;
            // ScaledShift truncates toward zero, so a displacement shorter than one block, to
            // either side, reads the block itself.
            const int64_t xs = bx - ScaledShift(v.x, dX);
            const int64_t ys = by - ScaledShift(v.y, dY);
            // Tested in 64 bits, before the casts to int below: a wild vector must not wrap into a
            // valid index.
            const bool inside = xs >= 0 && xs < blockCountX && ys >= 0 && ys < blockCountY;
            const double sad = inside ? finest[int(ys) * blockCountX + int(xs)].vector.sad : v.sad;
            mask[ptrdiff_t(pitch) * by + bx] = CapMask(255.0 * std::pow(factor * sad, gamma));
        }
}

void MakeVectorOcclusionMaskTime(const FakeGroupOfPlanes &reader, bool isBackward, int blockCountX,
                                 int blockCountY, double divider, double gamma, int pel, double *mask, int pitch,
                                 int time256, int stepX, int stepY) {
    ZeroMask(mask, pitch, blockCountY);
    const LevelVectors &finest = reader.level(0);
    const int64_t tX = int64_t(time256) * 16 / (int64_t(stepX) * pel);
    const int64_t tY = int64_t(time256) * 16 / (int64_t(stepY) * pel);
    // Example: step 8, divider 100 and pel 2 give 80 / 1600 = 0.05, so a difference of 10 yields
    // 0.5, which is 127.5 at gamma 1 and 63.75 at gamma 2.
    const double fX = 80.0 / (stepX * divider * pel);
    const double fY = 80.0 / (stepY * divider * pel);
    const auto at = [&](int64_t x, int64_t y) -> double & { return mask[ptrdiff_t(pitch) * y + x]; };
    // The run of cells from the block (or toward it, backward) up to the
    // neighbour at index + 1, shortened by the displacement d.
    const auto run = [&](int index, int64_t d, int last, auto mark) {
        // Backward with index 5 and d 2 this starts at cell 4 and the run ends at the neighbour,
        // cell 6; with d 0 only the neighbour is marked. The clamp at 0 keeps long displacements
        // inside the row or column.
        const int64_t first = isBackward ? std::max<int64_t>(index + 1 - d, 0) : index;
        const int64_t end = isBackward ? index + 1 : std::min<int64_t>(index + 1 - d, last);
        for (int64_t i = first; i <= end; i++) mark(i);
    };
    for (int by = 0; by < blockCountY; by++)
        for (int bx = 0; bx < blockCountX; bx++) {
            const VectorStructure &v = finest[by * blockCountX + bx].vector;
            // The last column has no right neighbour to compare with, just as the last row below
            // has no lower one.
            if (bx < blockCountX - 1) {
                const int32_t right = finest[by * blockCountX + bx + 1].vector.x;
                if (right < v.x) {
                    // Widened before subtracting, since the difference of two int32 values can
                    // overflow 32 bits. The strict test above makes it positive.
                    const int64_t dx = int64_t(v.x) - right;
                    const double value = OcclusionValue(dx, fX, gamma);
                    run(bx, dx * tX / 4096, blockCountX - 1, [&](int64_t x) { Raise(at(x, by), value); });
                }
            }
            if (by < blockCountY - 1) {
                const int32_t below = finest[(by + 1) * blockCountX + bx].vector.y;
                if (below < v.y) {
                    const int64_t dy = int64_t(v.y) - below;
                    const double value = OcclusionValue(dy, fY, gamma);
                    run(by, dy * tY / 4096, blockCountY - 1, [&](int64_t y) { Raise(at(bx, y), value); });
                }
            }
        }
}
