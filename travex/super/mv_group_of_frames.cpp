#include "super/mv_group_of_frames.h"

#include "super/plane_geometry.h"

MVGroupOfFrames::MVGroupOfFrames(int levelCount, int width, int height, int pel, int hpad, int vpad, int mode,
                                 int xRatioUV, int yRatioUV)
    : levelCount(levelCount), width(width), height(height), pel(pel), hpad(hpad), vpad(vpad), xRatioUV(xRatioUV),
      yRatioUV(yRatioUV) {
    frames.reserve(size_t(levelCount));
    frames.emplace_back(width, height, pel, hpad, vpad, mode, xRatioUV, yRatioUV);
    for (int level = 1; level < levelCount; level++)
        frames.emplace_back(PlaneWidthLuma(width, level, xRatioUV, hpad), PlaneHeightLuma(height, level, yRatioUV, vpad),
                            1, hpad, vpad, mode, xRatioUV, yRatioUV);
}

void MVGroupOfFrames::Update(int mode, uint8_t *y, ptrdiff_t yPitch, uint8_t *u, ptrdiff_t uPitch, uint8_t *v,
                             ptrdiff_t vPitch) {
    uint8_t *const bases[3] = {y, u, v};
    const ptrdiff_t pitches[3] = {yPitch, uPitch, vPitch};
    for (int level = 0; level < levelCount; level++) {
        MVFrame &frame = frames[size_t(level)];
        for (int p = 0; p < 3; p++) {
            MVPlane *plane = frame.GetPlane(p);
            if (!plane || !(mode & (1 << p))) continue;
            // Every level starts after level 0's pel·pel sub-planes, so the
            // group's pel counts here, not the level's.
            const int64_t offset =
                p == 0 ? PlaneSuperOffset(false, height, level, pel, vpad, pitches[p], yRatioUV)
                       : PlaneSuperOffset(true, height / yRatioUV, level, pel, vpad / yRatioUV, pitches[p], yRatioUV);
            plane->Update(bases[p] + offset, pitches[p]);
        }
    }
}
