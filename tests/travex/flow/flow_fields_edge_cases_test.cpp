// The edge cases of the vector-field resizers, block-grid planes and masks,
// one row each, plus the extended-grid geometry.
#include "flow/block_grid_planes.hpp"
#include "flow/block_masks.hpp"
#include "flow/field_geometry.hpp"
#include "flow/simple_resize.hpp"
#include "parsed_vectors.hpp"
#include "vectors/vector_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// One row of blocks with these x components (y 0) and SADs.
std::vector<VectorStructure> RowOfVectors(const std::vector<int> &xs, const std::vector<double> &sads = {}) {
    std::vector<VectorStructure> v;
    // Blocks beyond the end of `sads` get SAD 0, so tests that need only motion can leave the list
    // out.
    for (size_t i = 0; i < xs.size(); i++) v.push_back({xs[i], 0, i < sads.size() ? sads[i] : 0.0});
    return v;
}

// The occlusion mask of one row of blocks of step 8, pel 1, time256 256.
std::vector<double> OcclusionRow(const std::vector<int> &xs, bool isBackward, double divider = 100,
                                 double gamma = 1) {
    const ParsedVectors p(int(xs.size()), 1, RowOfVectors(xs));
    // The fill of -1 is no valid mask value, so a cell the function fails to write shows up in the
    // comparison.
    std::vector<double> mask(xs.size(), -1.0);
    MakeVectorOcclusionMaskTime(p.reader, isBackward, int(xs.size()), 1, divider, gamma, 1, mask.data(),
                                int(xs.size()), 256, 8, 8);
    return mask;
}

// The SAD mask of one row of blocks of step 8, pel 1.
std::vector<double> SadRow(const std::vector<int> &xs, const std::vector<double> &sads, double factor,
                           double gamma, int time256 = 256) {
    const ParsedVectors p(int(xs.size()), 1, RowOfVectors(xs, sads));
    std::vector<double> mask(xs.size(), -1.0);
    MakeSADMaskTime(p.reader, int(xs.size()), 1, factor, gamma, 1, mask.data(), int(xs.size()), time256, 8, 8);
    return mask;
}

// A 1-row grid resized to `width` columns by the int resizer.
std::vector<int> IntRow(const std::vector<int> &grid, int width, int limitWidth, int pel, bool horizontal = true) {
    // The height limit of 1000 stays out of the way, so only the width limit can clamp in this
    // one-row grid.
    const SimpleResize<int> r(width, 1, int(grid.size()), 1, limitWidth, 1000, pel);
    std::vector<int> out(static_cast<size_t>(width));
    // Blending happens before the conversion to int: a grid of 0 and -22 over 8 columns gives
    // column 2 a weight of 1/8, thus -2.75, which becomes -2.
    r.Resize(out.data(), width, grid.data(), int(grid.size()), horizontal);
    return out;
}

// One row of the table: the name states the rule and labels failures, and the check holds the
// assertions.
struct EdgeCase {
    const char *name;
    std::function<void()> check;
};

const double kInf = std::numeric_limits<double>::infinity();

const EdgeCase kEdgeCases[] = {
    {"2x1 grid to 8 columns: two columns per edge block alone, weights 1/8 … 7/8 between",
     [] {
         const SimpleResize<double> r(8, 1, 2, 1, 0, 0, 0);
         // Each block spans 4 columns, with centres at 1.5 and 5.5. Column 2 is 0.5 past the first
         // centre, so its weight is 0.5/4 = 0.125. Columns outside the two centres have weight 0
         // and take the block at their offset alone.
         EXPECT_EQ(r.columnOffsets, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1}));
         EXPECT_EQ(r.columnWeights, (std::vector<double>{0, 0, 0.125, 0.375, 0.625, 0.875, 0, 0}));
         const double grid[2] = {10, 18};
         double out[8];
         r.Resize(out, 8, grid, 2);
         // Column 2 is 10 + 0.125 · 8 = 11, and each further column adds 0.25 · 8 = 2 up to column
         // 5.
         EXPECT_EQ(std::vector<double>(out, out + 8), (std::vector<double>{10, 10, 11, 13, 15, 17, 18, 18}));
     }},
    {"a weight-0 neighbour is never read: an infinite block does not reach the other edge",
     [] {
         const SimpleResize<double> r(8, 1, 2, 1, 0, 0, 0);
         // Infinity exposes a needless read, since 0 · infinity is NaN: multiplying by the zero
         // weight would spoil columns 0 and 1 where a finite neighbour would go unnoticed.
         const double grid[2] = {5, kInf};
         double out[8];
         r.Resize(out, 8, grid, 2);
         EXPECT_EQ(out[0], 5.0);
         EXPECT_EQ(out[1], 5.0);
         EXPECT_EQ(out[7], kInf);
     }},
    {"a grid of one block is read at that block only, in both directions",
     [] {
         const SimpleResize<int> r(5, 3, 1, 1, 5, 3, 1);
         EXPECT_EQ(r.columnOffsets, (std::vector<int>(5, 0)));
         EXPECT_EQ(r.rowOffsets, (std::vector<int>(3, 0)));
         // The array has a single element, so an offset of 1, or a read of the next block, would
         // go past its end.
         const int grid[1] = {0};
         int out[15];
         r.Resize(out, 5, grid, 1, true);
         EXPECT_EQ(std::vector<int>(out, out + 15), std::vector<int>(15, 0));
     }},
    {"pel 2, limitWidth 100: -5 at column 1 clamps to -2 (position 0)",
     [] { EXPECT_EQ(IntRow({-5}, 100, 100, 2)[1], -2); }},
    {"pel 2, limitWidth 100: +10 at column 98 clamps to +3 (position 199)",
     [] {
         // Column x sits at position 2x and the last position is 2 · 100 - 1 = 199. Column 98 may
         // move 199 - 196 = 3, column 99 just 1, and column 0 keeps the full 10.
         const std::vector<int> row = IntRow({10}, 100, 100, 2);
         EXPECT_EQ(row[98], 3);
         EXPECT_EQ(row[99], 1);
         EXPECT_EQ(row[0], 10);
     }},
    {"vertical vectors clamp by the row, not the column",
     [] {
         // Row y sits at position 2y and can move up by at most that much: 0, -2, -4, then -5
         // unclamped, as row 3 would allow -6. Clamping by column 0 would turn all four into 0.
         const SimpleResize<int> r(1, 4, 1, 1, 1, 4, 2);
         const int grid[1] = {-5};
         int out[4];
         r.Resize(out, 1, grid, 1, false);
         EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, -2, -4, -5}));
     }},
    {"a resized -2.75 truncates toward zero to -2",
     [] { EXPECT_EQ(IntRow({0, -22}, 8, 8, 4)[2], -2); }},   // pel 4: the clamp allows down to -8
    {"CheckAndPadSmallY: extra column of (+6, -3) becomes (0, -3), extra row never points down",
     [] {
         // One real block in a 2x2 grid; the 99s mark the cells that padding has to overwrite. The
         // extra column takes min(6, 0) = 0 for x and copies y, so it never points right.
         int h[4] = {6, 99, 99, 99}, v[4] = {-3, 99, 99, 99};
         CheckAndPadSmallY(h, v, 2, 2, 1, 1);
         EXPECT_EQ(std::vector<int>(h, h + 4), (std::vector<int>{6, 0, 6, 0}));
         EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{-3, -3, -3, -3}));
         // With the signs swapped, x = -4 passes the min unchanged, while y = 5 becomes 0 in the
         // extra row but stays 5 in the extra column.
         int h2[4] = {-4, 99, 99, 99}, v2[4] = {5, 99, 99, 99};
         CheckAndPadSmallY(h2, v2, 2, 2, 1, 1);
         EXPECT_EQ(std::vector<int>(h2, h2 + 4), (std::vector<int>{-4, -4, -4, -4}));
         EXPECT_EQ(std::vector<int>(v2, v2 + 4), (std::vector<int>{5, 5, 0, 0}));
     }},
    {"CheckAndPadMaskSmall copies without the min",
     [] {
         // The real cells are 7 and 9 in a grid of 3x2. Taking the min with 0, as for vectors,
         // would wipe out the padding of a mask.
         double m[6] = {7, 9, -1, -1, -1, -1};
         CheckAndPadMaskSmall(m, 3, 2, 2, 1);
         EXPECT_EQ(std::vector<double>(m, m + 6), (std::vector<double>{7, 9, 9, 7, 9, 9}));
     }},
    {"VectorSmallMaskYToHalfUV: -3 is -2 for ratio 2, stays -3 for ratios 1 and 4",
     [] {
         // Half of -3 is -1.5 and is rounded down to -2, where C++ integer division would give -1;
         // 5 becomes 2 under either rule.
         const int src[2] = {-3, 5};
         for (const auto &[ratio, expected] : {std::pair{1, std::vector<int>{-3, 5}}, std::pair{2, std::vector<int>{-2, 2}},
                                               std::pair{4, std::vector<int>{-3, 5}}}) {
             int dst[2] = {0, 0};
             VectorSmallMaskYToHalfUV(src, 2, 1, dst, ratio);
             EXPECT_EQ(std::vector<int>(dst, dst + 2), expected) << "ratio " << ratio;
         }
     }},
    {"SAD mask: factor·sad 2 with gamma 1 clamps to 255; 0.5 with gamma 2 gives 63.75",
     [] {
         // The value is 255 · (factor · sad)^gamma: 0.01 · 200 = 2 would give 510 and is capped,
         // and 0.01 · 50 = 0.5 gives 127.5.
         EXPECT_EQ(SadRow({0, 0}, {200, 50}, 0.01, 1), (std::vector<double>{255, 127.5}));
         EXPECT_EQ(SadRow({0}, {50}, 0.01, 2), (std::vector<double>{63.75}));
     }},
    {"SAD mask: a value that is not a number becomes 0",
     [] {
         // Infinity times SAD 0 is NaN, which an upper-bound comparison alone would not catch.
         EXPECT_EQ(SadRow({0}, {0}, kInf, 1), (std::vector<double>{0}));
         // Here NaN comes from the exponent. The base is 0.1, since pow(1, NaN) is 1 and would not
         // test the rule.
         EXPECT_EQ(SadRow({0}, {10}, 0.01, std::nan("")), (std::vector<double>{0}));
     }},
    {"SAD mask at time 128 takes the SAD of the block half the vector back, its own off the grid",
     [] {
         // dX = 128·16/8 = 256: vx 32 moves 2 blocks, vx -32 from block 0 leaves the grid.
         // With factor 1/256 a SAD s gives s·255/256, exactly.
         const auto of = [](std::vector<double> sads) {
             for (double &s : sads) s = s * 255 / 256;
             return sads;
         };
         // Block 3 looks 32 · 128/256 = 16 pixels back, which is two blocks, and takes the 20 of
         // block 1. The blocks at rest keep their own SAD.
         EXPECT_EQ(SadRow({0, 0, 0, 32}, {10, 20, 30, 40}, 1.0 / 256, 1, 128), of({10, 20, 30, 20}));
         // Going back along -32 leads from block 0 to block 2, outside this grid of two, so block
         // 0 keeps its own 10.
         EXPECT_EQ(SadRow({-32, 0}, {10, 20}, 1.0 / 256, 1, 128), of({10, 20}));
     }},
    {"occlusion, forward: dx 16 (d 2) marks nothing, dx 8 (d 1) the block's own cell at 204",
     [] {
         // Only a right neighbour with a smaller x counts, so the step from 0 to 20 marks nothing.
         // For 20 and 4, dx is 16 and d = 16/8 = 2, and the forward run bx .. bx + 1 - d is empty.
         EXPECT_EQ(OcclusionRow({0, 20, 4, 4}, false), (std::vector<double>{0, 0, 0, 0}));
         // With dx 8 the run shrinks to block 1 alone, and its value is 8 · 255 · 0.1 = 204.
         EXPECT_EQ(OcclusionRow({0, 20, 12, 12}, false), (std::vector<double>{0, 204, 0, 0}));
     }},
    {"occlusion, forward: d 0 marks the block and its neighbour",
     [] { EXPECT_EQ(OcclusionRow({0, 20, 17, 17}, false), (std::vector<double>{0, 76.5, 76.5, 0})); }},
    {"occlusion, backward: d 2 marks bx-1 … bx+1 (255, capped), d 1 marks bx … bx+1",
     [] {
         // Backward runs grow to the left, from bx + 1 - d to bx + 1: d 2 at block 1 covers cells
         // 0 .. 2. The value 16 · 25.5 = 408 is capped at 255.
         EXPECT_EQ(OcclusionRow({0, 20, 4, 4}, true), (std::vector<double>{255, 255, 255, 0}));
         EXPECT_EQ(OcclusionRow({0, 20, 12, 12}, true), (std::vector<double>{0, 204, 204, 0}));
     }},
    {"occlusion, backward at column 0: the run starts at column 0",
     [] { EXPECT_EQ(OcclusionRow({20, 4, 4, 4}, true), (std::vector<double>{255, 255, 0, 0})); }},
    {"occlusion, vertical: a lower neighbour moving less down marks the column",
     [] {
         // A single column has no horizontal neighbours, so the mark can only come from the
         // vertical comparison: 20 - 12 = 8 gives 204, as in the horizontal case.
         std::vector<VectorStructure> column = {{0, 0, 0}, {0, 20, 0}, {0, 12, 0}, {0, 12, 0}};
         const ParsedVectors p(1, 4, column);
         std::vector<double> mask(4, -1);
         MakeVectorOcclusionMaskTime(p.reader, false, 1, 4, 100, 1, 1, mask.data(), 1, 256, 8, 8);
         EXPECT_EQ(mask, (std::vector<double>{0, 204, 0, 0}));
     }},
    {"gamma exactly 1 takes the product dx·255·fX; other gammas go through pow",
     [] {
         // dx 3, fX 0.1: (3·255)·0.1 is 76.5, while 255·(0.1·3) rounds to 76.50000000000001.
         EXPECT_EQ(OcclusionRow({3, 0}, false)[0], 76.5);
         // Proves that the two formulas differ for this input; without that, the exact match above
         // could not tell the product from pow.
         EXPECT_NE(255 * std::pow(0.1 * 3, 1.0), 76.5);
         EXPECT_EQ(OcclusionRow({3, 0}, false, 100, 2)[0], 255 * std::pow(0.1 * 3, 2.0));
     }},
};

TEST(FlowFieldEdgeCases, EveryCase) {
    for (const EdgeCase &c : kEdgeCases) {
        // The trace lasts for one iteration and adds the row's name to its failures. The checks
        // use EXPECT, so a failing row does not stop the later ones.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(FlowFieldGeometry, ExtendedGridCoversThePicture) {
    struct Case {
        int width, height, block, overlap, xRatio;
        int extendedCountX, extendedWidth, fieldPitch, fieldPitchUV;
    };
    // The pitches are the extended widths rounded up to a multiple of 16: 100 and 98 both become
    // 112, and the chroma width 112/2 = 56 becomes 64.
    const Case cases[] = {
        {100, 64, 16, 0, 2, 7, 112, 112, 64},   // 6 blocks cover 96: one more
        {100, 64, 16, 4, 2, 8, 100, 112, 64},   // 4 + 8·12 = 100 already
        {97, 64, 8, 2, 1, 16, 98, 112, 112},    // (97 − 2) / 6 = 15 blocks cover 92
        {64, 64, 8, 0, 4, 8, 64, 64, 16},
    };
    for (const Case &c : cases) {
        VectorClipHeader h;
        h.width = c.width;
        h.height = c.height;
        h.blockSizeX = h.blockSizeY = c.block;
        h.overlapX = h.overlapY = c.overlap;
        // Integer division counts only the blocks that fit whole, which is why the grid may stop
        // short of the picture and need an extra block.
        h.blockCountX = (c.width - c.overlap) / (c.block - c.overlap);
        h.blockCountY = (c.height - c.overlap) / (c.block - c.overlap);
        h.xRatioUV = c.xRatio;
        h.yRatioUV = 2;
        const FlowFieldGeometry g = FlowFieldGeometryOf(h);
        EXPECT_EQ(g.extendedBlockCountX, c.extendedCountX) << c.width << " " << c.block << " " << c.overlap;
        EXPECT_EQ(g.extendedWidth, c.extendedWidth) << c.width;
        EXPECT_EQ(g.fieldPitch, c.fieldPitch) << c.width;
        EXPECT_EQ(g.fieldPitchUV, c.fieldPitchUV) << c.width;
        EXPECT_EQ(g.extendedWidthUV, c.extendedWidth / c.xRatio);
        // The third row needs this vertically too: (64 - 2) / 6 = 10 blocks reach only row count
        // 62 of 64.
        EXPECT_GE(g.extendedHeight, c.height);
    }
}

} // namespace
