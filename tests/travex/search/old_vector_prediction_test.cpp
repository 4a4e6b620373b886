// Recalculate's starting vectors, read from an old grid at new block centres.
#include "search/old_vector_prediction.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// An old grid whose block (i, j) carries (x, y) = (f(i), g(j)).
LevelVectors OldGrid(int blocksX, int blocksY, int bw, int bh, int ox, int oy, int log2Pel) {
    LevelVectors l;
    l.blocksX = blocksX;
    l.blocksY = blocksY;
    l.blockWidth = bw;
    l.blockHeight = bh;
    l.overlapX = ox;
    l.overlapY = oy;
    l.blockCount = blocksX * blocksY;
    l.log2Pel = log2Pel;
    l.pel = 1 << log2Pel;
    for (int j = 0; j < blocksY; ++j)
        for (int i = 0; i < blocksX; ++i) {
            BlockVector b;
            b.vector = VectorStructure{32 * i - 40, -16 * j + 8, 1.0};
            l.blocks.push_back(b);
        }
    return l;
}

TEST(OldVectorPrediction, NewBlockCentresPickOrMixTheOldBlocks) {
    // 16x16 old blocks, no overlap: old centres at 8, 24, 40, ...; old x =
    // 32 i - 40, old y = 8 - 16 j.
    const LevelVectors old = OldGrid(4, 3, 16, 16, 0, 0, 0);
    struct Case {
        int cx, cy;
        bool smooth;
        VectorStart expected;
    };
    const Case cases[] = {
        // Centre x 28: i0 = 1, dx = 4 < 8, so column 1 when nearest ...
        {28, 8, false, {-8, 8}},
        // ... and 12/16 of column 1 with 4/16 of column 2 when mixed.
        {28, 8, true, {(16 * -8 + 4 * 32) / 16, 8}},
        // dx = 8 = sx/2 takes the next column when nearest.
        {32, 8, false, {24, 8}},
        {32, 8, true, {8, 8}},
        // Vertical mixing, truncating toward zero: y = (16*8 + 5*(-16))/16 = 3.
        {8, 13, true, {-40, 3}},
        {8, 13, false, {-40, 8}},
        // Before the first old centre: i0 = (4 - 8)/16 = 0, dx clamps to 0.
        {4, 4, true, {-40, 8}},
        // Past the last old column and row: indices clamp into the grid.
        {63, 47, true, {56, -24}},
        {63, 47, false, {56, -24}},
    };
    for (const Case &c : cases) {
        const VectorStart v = OldVectorAt(old, c.cx, c.cy, c.smooth);
        const std::string what = std::to_string(c.cx) + "," + std::to_string(c.cy) + (c.smooth ? " smooth" : " nearest");
        EXPECT_EQ(v.x, c.expected.x) << what;
        EXPECT_EQ(v.y, c.expected.y) << what;
    }
}

TEST(OldVectorPrediction, OverlappedOldGridStepsByBlockMinusOverlap) {
    // 16x16 blocks overlapping by 8: step 8, centres at 8, 16, 24, ...
    const LevelVectors old = OldGrid(5, 2, 16, 16, 8, 8, 0);
    EXPECT_EQ(OldVectorAt(old, 20, 8, false).x, 32 * 2 - 40);   // dx = 4 = step/2
    EXPECT_EQ(OldVectorAt(old, 19, 8, false).x, 32 * 1 - 40);
    EXPECT_EQ(OldVectorAt(old, 19, 8, true).x, (8 * -8 + 3 * 32) / 8);
}

TEST(OldVectorPrediction, PelConversionIsSymmetricTowardZero) {
    struct Case {
        int32_t v;
        int from, to;
        int32_t expected;
    };
    const Case cases[] = {
        {5, 0, 1, 10},   {-5, 0, 1, -10}, {-5, 2, 0, -1}, {5, 2, 0, 1},  {-7, 1, 0, -3},
        {7, 1, 2, 14},   {0, 0, 2, 0},    {-3, 1, 1, -3},
        {std::numeric_limits<int32_t>::max(), 0, 2, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::min(), 0, 1, std::numeric_limits<int32_t>::min()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConvertPel(c.v, c.from, c.to), c.expected) << c.v << " from " << c.from << " to " << c.to;
}

TEST(OldVectorPrediction, StartsOfAFinerGridAreInTheNewPel) {
    const LevelVectors old = OldGrid(4, 3, 16, 16, 0, 0, 0);   // pel 1
    const NewBlockGrid grid{8, 6, 8, 8, 0, 0, 1};               // 8x8, pel 2
    std::vector<VectorStructure> starts(48, VectorStructure{99, 99, 7.0});
    PredictFromOldVectors(old, grid, false, starts);
    for (int by = 0; by < 6; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            // The nearest old block is the one the new block lies in.
            const VectorStructure &s = starts[size_t(by * 8 + bx)];
            EXPECT_EQ(s.x, 2 * (32 * (bx / 2) - 40)) << bx << "," << by;
            EXPECT_EQ(s.y, 2 * (8 - 16 * (by / 2))) << bx << "," << by;
            EXPECT_EQ(s.sad, 7.0);
        }
}

} // namespace
