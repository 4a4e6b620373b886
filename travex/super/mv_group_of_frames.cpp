/*
 * Lays out a super frame's pyramid in two steps. Construction fixes the size of each level from
 * the geometry, without touching pixels; Update then points the planes at a frame's memory and can
 * be repeated for the next frame. Planes hold no usable addresses until the first Update.
 */
#include "super/mv_group_of_frames.h"

MVGroupOfFrames::MVGroupOfFrames(const SuperClipGeometry &g) : geometry(g) {
    frames.reserve(size_t(g.levels));
    frames.emplace_back(g.width, g.height, g.pel, g.hpad, g.vpad, g.modeYUV, g.xRatioUV, g.yRatioUV);
    // Levels above 0 get pel 1, hence a single sub-plane, but keep the full border.
    for (int level = 1; level < g.levels; level++)
        frames.emplace_back(PlaneWidthLuma(g.width, level, g.xRatioUV, g.hpad),
                            PlaneHeightLuma(g.height, level, g.yRatioUV, g.vpad), 1, g.hpad, g.vpad, g.modeYUV,
                            g.xRatioUV, g.yRatioUV);
}

void MVGroupOfFrames::Update(int mode, uint8_t *y, ptrdiff_t yPitch, uint8_t *u, ptrdiff_t uPitch, uint8_t *v,
                             ptrdiff_t vPitch) {
    const SuperClipGeometry &g = geometry;
    uint8_t *const bases[3] = {y, u, v};
    const ptrdiff_t pitches[3] = {yPitch, uPitch, vPitch};
    for (int level = 0; level < g.levels; level++) {
        MVFrame &frame = frames[size_t(level)];
        for (int p = 0; p < 3; p++) {
            MVPlane *plane = frame.GetPlane(p);
            // A skipped plane keeps its earlier binding and flags, so it does not belong to the
            // frame bound by this call.
            if (!plane || !(mode & (1 << p))) continue;
            // Every level starts after level 0's pel·pel sub-planes, so the
            // group's pel counts here, not the level's.
            const int64_t offset =
                p == 0 ? PlaneSuperOffset(false, g.height, level, g.pel, g.vpad, pitches[p], g.yRatioUV)
                       : PlaneSuperOffset(true, g.height / g.yRatioUV, level, g.pel, g.vpad / g.yRatioUV, pitches[p],
                                          g.yRatioUV);
            plane->Update(bases[p] + offset, pitches[p]);
        }
    }
}
