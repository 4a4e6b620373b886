// What travels between levels: the interpolated prediction, the global
// vector, and the split of the finest blocks.
#include "search/group_of_planes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

PlaneOfBlocks Level(int bx, int by, int pel, int level, int overlap = 0, int bw = 8) {
    return PlaneOfBlocks(SearchLevelGeometry{.grid = {bx, by}, .blockSizeX = bw, .blockSizeY = bw, .overlapX = overlap,
                                             .overlapY = overlap, .pel = pel, .level = level});
}

void Fill(PlaneOfBlocks &p, VectorStructure v) {
    for (VectorStructure &e : p.vectors()) e = v;
}

TEST(InterpolatePrediction, UniformFieldDoublesAndScalesByPel) {
    struct Case { int finePel; VectorStructure coarse; int x, y; };
    const Case cases[] = {
        {1, {3, -2, 40.0}, 6, -4}, {2, {3, -2, 40.0}, 12, -8}, {4, {3, -2, 40.0}, 24, -16}, {1, {0, 0, 0.0}, 0, 0},
        {2, {-5, 7, 1.0}, -20, 28},
    };
    for (const Case &c : cases) {
        PlaneOfBlocks coarse = Level(3, 2, 1, 1);
        PlaneOfBlocks fine = Level(7, 5, c.finePel, 0);   // one column and row more than 2x
        Fill(coarse, c.coarse);
        fine.InterpolatePrediction(coarse);
        for (const VectorStructure &v : fine.vectors()) {
            ASSERT_EQ(v.x, c.x) << c.finePel;
            ASSERT_EQ(v.y, c.y) << c.finePel;
            ASSERT_EQ(v.sad, c.coarse.sad) << c.finePel;   // 16 sad weights times 1/16
        }
    }
}

TEST(InterpolatePrediction, ShiftsTowardZeroAndUsesTheRightNeighbours) {
    PlaneOfBlocks coarse = Level(3, 3, 1, 1);
    PlaneOfBlocks fine = Level(6, 6, 1, 0);
    auto C = [&](int x, int y) -> VectorStructure & { return coarse.vectors()[size_t(y * 3 + x)]; };
    Fill(coarse, {0, 0, 0.0});
    // Fine block (2, 2): S = C(1, 1), H = C(0, 1), V = C(1, 0), D = C(0, 0).
    C(1, 1) = {-1, 5, 16.0};
    C(0, 1) = {-1, 0, 0.0};
    fine.InterpolatePrediction(coarse);
    const VectorStructure &v = fine.vectors()[size_t(2 * 6 + 2)];
    EXPECT_EQ(v.x, -1) << "-12 >> 3 toward zero; an arithmetic shift would give -2";
    EXPECT_EQ(v.y, 5) << "9 * 5 = 45 >> 3";
    EXPECT_EQ(v.sad, 9 * 16.0 * 0.0625);
    // Fine block (0, 2) lies on the left edge: S and V only (V = C(0, 0)).
    const VectorStructure &edge = fine.vectors()[size_t(2 * 6 + 0)];
    EXPECT_EQ(edge.x, -(((12 * 1) + 4 * 0) >> 3));
    // Fine block (2, 0) lies on the top edge: S = C(1, 0), H = C(0, 0) take
    // the places of the vertical neighbours.
    C(1, 0) = {8, 0, 0.0};
    C(0, 0) = {0, 0, 0.0};
    fine.InterpolatePrediction(coarse);
    EXPECT_EQ(fine.vectors()[2].x, (12 * 8) >> 3);
}

TEST(InterpolatePrediction, OverlapWeights) {
    // Overlap 2 of 8: ax1 = 3*8 - 4*2 = 16 toward the left neighbour, ax2 = 24 - 16 = 8.
    PlaneOfBlocks coarse = Level(3, 3, 1, 1, 2);
    PlaneOfBlocks fine = Level(6, 6, 1, 0, 2);
    Fill(coarse, {0, 0, 0.0});
    coarse.vectors()[4] = {6, 0, 0.0};   // C(1, 1)
    fine.InterpolatePrediction(coarse);
    // Block (2, 2): offx = offy = -1, ax1 = ay1 = 16, ax2 = ay2 = 8; only S is
    // non-zero: 16*16*6 / 36 = 42 (truncated), then >> 3 = 5.
    EXPECT_EQ(fine.vectors()[size_t(2 * 6 + 2)].x, (16 * 16 * 6 / 36) >> 3);
    // Block (3, 3): offx = offy = +1, ax1 = 3*8 - 2*2 = 20, ax2 = 4: 20*20*6/36 = 66 >> 3 = 8.
    EXPECT_EQ(fine.vectors()[size_t(3 * 6 + 3)].x, (20 * 20 * 6 / 36) >> 3);
}

TEST(EstimateGlobalMVDoubled, ModeAverageAndDoubling) {
    struct Case { std::vector<VectorStructure> field; int x, y; };
    const Case cases[] = {
        {std::vector<VectorStructure>(12, {4, 1, 5.0}), 8, 2},
        // The mode is (10, -3); the outlier is left out of the average:
        // (10+10+10+12+8+14)/6 = 64/6 -> 2*64/6 = 21.
        {{{10, -3}, {10, -3}, {10, -3}, {12, -3}, {8, -3}, {14, -3}, {100, 50}}, 2 * 64 / 6, -6},
        // Ties keep the lowest index.
        {{{-2, 0}, {-2, 0}, {30, 0}, {30, 0}}, -4, 0},
        // Nothing inside the histogram: the mode is 0, no vector near it.
        {{{9000, -9000}, {-9000, 9000}}, 0, 0},
    };
    for (const Case &c : cases) {
        PlaneOfBlocks level = Level(int(c.field.size()), 1, 1, 1);
        level.vectors() = c.field;
        VectorStructure global{0, 0, -1.0};
        level.EstimateGlobalMVDoubled(global);
        EXPECT_EQ(global.x, c.x) << c.field.size();
        EXPECT_EQ(global.y, c.y) << c.field.size();
        EXPECT_EQ(global.sad, -1.0);
    }
}

// Parents laid out in the finest array, then split by ExtraDivide.
std::vector<VectorStructure> Divide(int divide, int bx, int by, const std::vector<VectorStructure> &parents) {
    VectorClipHeader searched;
    searched.blockSizeX = searched.blockSizeY = 8;
    searched.levelCount = 1;
    searched.blockCountX = bx;
    searched.blockCountY = by;
    GroupOfPlanes gop(searched, divide);
    gop.level(0).vectors() = parents;
    std::vector<uint8_t> area(size_t(gop.VectorAreaWords()) * 4);
    StoreVectorWord(area.data() + 8, int32_t(LevelArrayWords(int64_t(bx) * by)));
    gop.ExtraDivide(area.data());
    const uint8_t *p = area.data() + 8 + 4 * LevelArrayWords(int64_t(bx) * by);
    EXPECT_EQ(LoadVectorWord(p), int32_t(LevelArrayWords(4 * int64_t(bx) * by)));
    std::vector<VectorStructure> out;
    for (int64_t i = 0; i < 4 * int64_t(bx) * by; ++i) out.push_back(LoadVectorRecord(p + 4 + 16 * i));
    return out;
}

TEST(ExtraDivide, CopyAndMedianSplits) {
    // 3x3 parents; the centre one is interior.
    std::vector<VectorStructure> parents(9, {0, 0, 8.0});
    parents[4] = {4, 4, 20.0};   // centre
    parents[3] = {2, 0, 8.0};    // left
    parents[1] = {6, 1, 8.0};    // upper
    parents[5] = {5, 9, 8.0};    // right
    parents[7] = {0, 0, 8.0};    // lower
    const auto one = Divide(1, 3, 3, parents);
    for (int k = 0; k < 4; ++k) {
        const VectorStructure &s = one[size_t((2 + k / 2) * 6 + 2 + k % 2)];
        EXPECT_EQ(s.x, 4);
        EXPECT_EQ(s.y, 4);
        EXPECT_EQ(s.sad, 5.0);
    }
    const auto two = Divide(2, 3, 3, parents);
    auto at = [&](int x, int y) { return two[size_t(y * 6 + x)]; };
    // Top-left: median of centre (4,4), left (2,0), upper (6,1) = (4, 1): not
    // one of the three, so the centre's vector.
    EXPECT_EQ(at(2, 2).x, 4);
    EXPECT_EQ(at(2, 2).y, 4);
    // Top-right: centre (4,4), right (5,9), upper (6,1) -> (5, 4): none, centre.
    EXPECT_EQ(at(3, 2).x, 4);
    // Bottom-left: centre (4,4), left (2,0), lower (0,0) -> (2, 0) = left.
    EXPECT_EQ(at(2, 3).x, 2);
    EXPECT_EQ(at(2, 3).y, 0);
    // Bottom-right: centre, right (5,9), lower (0,0) -> (4, 4) = centre.
    EXPECT_EQ(at(3, 3).x, 4);
    EXPECT_EQ(at(3, 3).sad, 5.0);
    // Border parents are copied.
    EXPECT_EQ(at(0, 2).x, 2);
    EXPECT_EQ(at(1, 3).x, 2);
}

TEST(ExtraDivide, SingleRowGrid) {
    const std::vector<VectorStructure> parents = {{1, 2, 4.0}, {3, 4, 8.0}, {5, 6, 12.0}};
    const auto out = Divide(2, 3, 1, parents);
    ASSERT_EQ(out.size(), 12u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(out[size_t(y * 6 + x)].x, parents[size_t(x / 2)].x);
            EXPECT_EQ(out[size_t(y * 6 + x)].sad, parents[size_t(x / 2)].sad / 4);
        }
}

} // namespace
