/*
 * Derives level sizes, row offsets and the level count from one shared halving rule, so that all
 * three agree about where a level lies.
 */
#include "super/plane_geometry.h"

namespace {

// Works in units of ratio: size 270, ratio 2 and pad 16 give 2·((1 + 135) / 2) = 136 at level 1,
// against 134 with pad 0.
int HalveLevels(int size, int level, int ratio, int pad) {
    const int64_t roundUp = pad >= ratio ? 1 : 0;
    int64_t s = size;
    for (int i = 0; i < level; i++) s = ratio * ((roundUp + s / ratio) / 2);
    return static_cast<int>(s);
}

} // namespace

int PlaneHeightLuma(int height, int level, int yRatioUV, int vpad) { return HalveLevels(height, level, yRatioUV, vpad); }

int PlaneWidthLuma(int width, int level, int xRatioUV, int hpad) { return HalveLevels(width, level, xRatioUV, hpad); }

int64_t PlaneSuperOffset(bool chroma, int height, int level, int pel, int vpad, int64_t pitch, int yRatioUV) {
    if (level == 0) return 0;
    int64_t rows = int64_t(pel) * pel * (int64_t(height) + 2 * int64_t(vpad));
    for (int l = 1; l < level; l++) {
        // Chroma heights are scaled to luma, halved there and divided back, so both kinds of plane
        // round alike.
        int64_t levelHeight = chroma ? PlaneHeightLuma(height * yRatioUV, l, yRatioUV, vpad * yRatioUV) / yRatioUV
                                     : PlaneHeightLuma(height, l, yRatioUV, vpad);
        rows += levelHeight + 2 * int64_t(vpad);
    }
    return rows * pitch;
}

int MaxPyramidLevels(int width, int height, int xRatioUV, int yRatioUV, int hpad, int vpad) {
    int levels = 0;
    while (PlaneHeightLuma(height, levels, yRatioUV, vpad) >= 2 * yRatioUV &&
           PlaneWidthLuma(width, levels, xRatioUV, hpad) >= 2 * xRatioUV)
        levels++;
    return levels;
}
