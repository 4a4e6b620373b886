// Level sizes, level offsets and the binding of a pyramid to frame memory.
#include "super/mv_group_of_frames.h"
#include "super/plane_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct HalvingCase {
    const char *label;
    int size, level, ratio, pad, expected;
};

// Sizes are halved in units of the chroma ratio. With a large enough border 30 at ratio 2 is 15
// units, (1 + 15) / 2 = 8, so 16; with a border of 1 below ratio 2, 51 is 25 units, which round
// down to 12, so 24.
TEST(PlaneGeometry, HalvingRoundsUpOnlyWithABorderOfOneChromaSample) {
    const HalvingCase cases[] = {
        {"480 to level 3, 4:2:0", 480, 3, 2, 8, 60},
        {"odd with border rounds up", 51, 1, 1, 8, 26},
        {"odd without border rounds down", 51, 1, 1, 0, 25},
        {"border smaller than chroma ratio rounds down", 51, 1, 2, 1, 24},
        {"2*ratio halves to ratio", 4, 1, 2, 8, 2},
        {"level 0 is the size itself", 37, 0, 2, 8, 37},
        {"30 rows 4:2:0 level 1", 30, 1, 2, 8, 16},
    };
    for (const auto &c : cases) {
        // Width and height follow one rule, so each case checks both functions against the same
        // number.
        EXPECT_EQ(PlaneHeightLuma(c.size, c.level, c.ratio, c.pad), c.expected) << c.label;
        EXPECT_EQ(PlaneWidthLuma(c.size, c.level, c.ratio, c.pad), c.expected) << c.label;
    }
}

// The last steps show the rounding: width 10 is 5 units, rounded up to 3, so 6, and height 30
// gives 16. The count is 8 because height 4 would halve to 2, the ratio itself, at the next level.
TEST(PlaneGeometry, LevelsOf640x480With420AndDefaultBorder) {
    const int widths[] = {640, 320, 160, 80, 40, 20, 10, 6};
    const int heights[] = {480, 240, 120, 60, 30, 16, 8, 4};
    EXPECT_EQ(MaxPyramidLevels(640, 480, 2, 2, 8, 8), 8);
    for (int level = 0; level < 8; level++) {
        EXPECT_EQ(PlaneWidthLuma(640, level, 2, 8), widths[level]) << "level " << level;
        EXPECT_EQ(PlaneHeightLuma(480, level, 2, 8), heights[level]) << "level " << level;
    }
}

// A pitch of 1 makes the expected offset a plain row count; a real pitch makes it a byte offset.
struct OffsetCase {
    const char *label;
    bool chroma;
    int height, level, pel, vpad;
    int64_t pitch;
    int yRatio;
    int64_t expected;
};

// Level 0 takes pel² padded heights and each further level one. For 480 rows at pel 2 that is 4 ·
// 496 + 256 + 136 + 76 + 46 + 32 + 24 + 20 = 2574. For chroma, yRatio scales the height to luma
// before halving, so 240 rows follow the same levels as 480 and end at 1287.
TEST(PlaneGeometry, SuperOffsetCountsTheRowsOfLowerLevels) {
    const OffsetCase cases[] = {
        {"level 1 of 480, pel 2, byte pitch", false, 480, 1, 2, 8, 656, 2, 4 * 656 * 496},
        {"whole pyramid, pel 2", false, 480, 8, 2, 8, 1, 2, 2574},
        {"whole pyramid, pel 1", false, 480, 8, 1, 8, 1, 2, 1086},
        {"three levels, pel 2", false, 480, 3, 2, 8, 1, 2, 4 * 496 + 256 + 136},
        {"chroma pyramid of 4:2:0, pel 2", true, 240, 8, 2, 4, 1, 2, 1287},
        {"chroma level 1 of 4:2:0, pel 2", true, 240, 1, 2, 4, 1, 2, 4 * 248},
        {"level 0 is always 0", false, 480, 0, 4, 8, 4096, 2, 0},
        {"level 0 is always 0, chroma", true, 7, 0, 2, 3, 12, 1, 0},
        // pel² · pitch · (h + 2·vpad) passes 2³¹ here: the offset must not wrap.
        {"8192x4320 pel 4 byte offset", false, 4320, 1, 4, 8, (8192 + 16) * 4, 1, 2277752832LL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlaneSuperOffset(c.chroma, c.height, c.level, c.pel, c.vpad, c.pitch, c.yRatio), c.expected)
            << c.label;
}

TEST(PlaneGeometry, LevelCountStopsOnTheSizeTest) {
    // With a border, 2·ratio halves to ratio, which fails the test: the count
    // must stop there rather than wait for the size to stop changing.
    EXPECT_EQ(MaxPyramidLevels(4, 4, 2, 2, 8, 8), 1);
    // Either dimension can end the pyramid: 3 is below 2 · 2 = 4, so not even level 0 counts,
    // although 100 would allow several levels. With ratio 1 the smallest size that counts is 2.
    EXPECT_EQ(MaxPyramidLevels(3, 100, 2, 2, 8, 8), 0);
    EXPECT_EQ(MaxPyramidLevels(2, 2, 1, 1, 0, 0), 1);
    EXPECT_EQ(MaxPyramidLevels(1, 100, 1, 1, 0, 0), 0);
}

TEST(MVGroupOfFrames, PlanesGetTheirSizesAndBorders) {
    // 4:2:0, odd luma width: chroma widths truncate.
    MVGroupOfFrames group({.width = 101, .height = 60, .hpad = 8, .vpad = 8,
                           .pel = 2, .modeYUV = 7, .levels = 3, .xRatioUV = 2, .yRatioUV = 2});
    // Stops the test before GetFrame is asked for a level that does not exist.
    ASSERT_EQ(group.frames.size(), 3u);
    const MVPlane &y0 = *group.GetFrame(0).GetPlane(0);
    const MVPlane &u0 = *group.GetFrame(0).GetPlane(1);
    EXPECT_EQ(y0.width, 101);
    EXPECT_EQ(y0.paddedWidth, 117);
    EXPECT_EQ(y0.paddedHeight, 76);
    // The border in sub-pixel units: 8 samples at pel 2 make 16.
    EXPECT_EQ(y0.hPadPel, 16);
    EXPECT_EQ(u0.width, 50);
    EXPECT_EQ(u0.height, 30);
    // The border is divided by the chroma ratio like the size, 8 / 2 = 4.
    EXPECT_EQ(u0.hPad, 4);
    EXPECT_EQ(u0.vPad, 4);
    EXPECT_EQ(u0.pel, 2);
    const MVPlane &y1 = *group.GetFrame(1).GetPlane(0);
    EXPECT_EQ(y1.width, 50);  // 2 · ((1 + 101 / 2) / 2)
    EXPECT_EQ(y1.height, 30);
    // Only level 0 carries sub-pixel planes; the levels above it have pel 1 whatever the group was
    // given.
    EXPECT_EQ(y1.pel, 1);
    EXPECT_EQ(y1.hPad, 8);
    EXPECT_EQ(group.GetFrame(1).GetPlane(1)->width, 25);

    MVGroupOfFrames gray({.width = 64, .height = 48, .hpad = 4, .vpad = 4,
                          .pel = 1, .modeYUV = 1, .levels = 2, .xRatioUV = 1, .yRatioUV = 1});
    EXPECT_NE(gray.GetFrame(0).GetPlane(0), nullptr);
    // A plane outside modeYUV is a null pointer at each level, so callers must test for it before
    // use.
    EXPECT_EQ(gray.GetFrame(0).GetPlane(1), nullptr);
    EXPECT_EQ(gray.GetFrame(1).GetPlane(2), nullptr);
}

TEST(MVGroupOfFrames, UpdatePlacesSubPlanesAndLevelsInTheFrame) {
    const int width = 640, height = 480, pad = 8;
    // A padded luma row takes 656 · 4 = 2624 bytes and a chroma row 328 · 4 = 1312, so code that
    // used the row size in place of the pitch would land on wrong addresses.
    const ptrdiff_t yPitch = 2688, uPitch = 1344;  // bytes, wider than the rows
    std::vector<uint8_t> y(size_t(yPitch) * 2574), u(size_t(uPitch) * 1287), v(size_t(uPitch) * 1287);
    MVGroupOfFrames group({.width = width, .height = height, .hpad = pad, .vpad = pad,
                           .pel = 2, .modeYUV = 7, .levels = 8, .xRatioUV = 2, .yRatioUV = 2});
    group.Update(7, y.data(), yPitch, u.data(), uPitch, v.data(), uPitch);

    const MVPlane &y0 = *group.GetFrame(0).GetPlane(0);
    EXPECT_EQ(y0.pitch, yPitch);
    // Eight border rows, then eight border samples of four bytes.
    EXPECT_EQ(y0.contentOffset, yPitch * 8 + 4 * 8);
    // Sub-planes of level 0 are stacked, each 480 + 2 · 8 = 496 rows high.
    for (int k = 0; k < 4; k++) EXPECT_EQ(y0.subPlanes[k], y.data() + k * yPitch * 496) << "sub-plane " << k;
    EXPECT_EQ(group.GetFrame(1).GetPlane(0)->subPlanes[0], y.data() + 4 * 496 * yPitch);
    EXPECT_EQ(group.GetFrame(2).GetPlane(0)->subPlanes[0], y.data() + (4 * 496 + 256) * yPitch);
    // The last level is 4 rows plus 16 of border, so it starts 20 rows before the end.
    EXPECT_EQ(group.GetFrame(7).GetPlane(0)->subPlanes[0], y.data() + (2574 - 20) * yPitch);
    EXPECT_EQ(group.GetFrame(1).GetPlane(2)->subPlanes[0], v.data() + 4 * 248 * uPitch);
    const MVPlane &u7 = *group.GetFrame(7).GetPlane(1);
    // The end of the smallest chroma level must meet the end of the buffer exactly; a wrong height
    // at an earlier level would shift it.
    EXPECT_EQ(u7.subPlanes[0] + u7.pitch * u7.paddedHeight, u.data() + 1287 * uPitch);

    // Only the planes of the given mode are bound.
    MVGroupOfFrames lumaOnly({.width = width, .height = height, .hpad = pad, .vpad = pad,
                              .pel = 2, .modeYUV = 7, .levels = 2, .xRatioUV = 2, .yRatioUV = 2});
    // The group was built for three planes but only luma is bound here, so the chroma plane
    // objects exist with null sub-plane pointers.
    lumaOnly.Update(1, y.data(), yPitch, nullptr, 0, nullptr, 0);
    EXPECT_EQ(lumaOnly.GetFrame(0).GetPlane(1)->subPlanes[0], nullptr);
}

// A position splits into a whole sample and a fraction by floor division, and the sub-plane is 4 ·
// (y mod 4) + (x mod 4). For (5, 9) that is column 1, row 2, sub-plane 4 · 1 + 1 = 5. Negative
// positions must round down as well: x = -1 is column -1 with fraction 3, and (-11, -7) is column
// -3, row -2, sub-plane 5.
TEST(MVPlane, PelPointerAddressesSubPlanesByFraction) {
    const ptrdiff_t pitch = 256;
    // Sixteen sub-planes of 10 + 2 · 2 = 14 rows need 224 rows; the buffer has 640.
    std::vector<uint8_t> memory(size_t(pitch) * 16 * 40);
    MVGroupOfFrames group({.width = 20, .height = 10, .hpad = 3, .vpad = 2,
                           .pel = 4, .modeYUV = 1, .levels = 1, .xRatioUV = 1, .yRatioUV = 1});
    group.Update(1, memory.data(), pitch, nullptr, 0, nullptr, 0);
    const MVPlane &plane = *group.GetFrame(0).GetPlane(0);
    struct Case {
        int x, y, subPlane, column, row;  // column and row relative to content (0, 0)
    } cases[] = {
        {0, 0, 0, 0, 0},  {1, 0, 1, 0, 0},  {3, 2, 11, 0, 0}, {4, 0, 0, 1, 0},   {5, 9, 5, 1, 2},
        {-1, 0, 3, -1, 0}, {-12, -8, 0, -3, -2}, {-11, -7, 5, -3, -2}, {79, 39, 15, 19, 9},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plane.PelPointer(c.x, c.y), plane.ContentPointer(c.subPlane, c.column, c.row))
            << "position (" << c.x << ", " << c.y << ")";

    MVGroupOfFrames pel1({.width = 20, .height = 10, .hpad = 3, .vpad = 2,
                          .pel = 1, .modeYUV = 1, .levels = 1, .xRatioUV = 1, .yRatioUV = 1});
    pel1.Update(1, memory.data(), pitch, nullptr, 0, nullptr, 0);
    const MVPlane &p1 = *pel1.GetFrame(0).GetPlane(0);
    // With pel 1 the position is the sample itself, so the negated borders reach the first byte of
    // the plane.
    EXPECT_EQ(p1.PelPointer(-3, -2), p1.subPlanes[0]);
    // Row 4 adds four pitches and column 7 adds 7 · 4 = 28 bytes.
    EXPECT_EQ(p1.PelPointer(7, 4), p1.subPlanes[0] + p1.contentOffset + 4 * pitch + 28);
}

} // namespace
