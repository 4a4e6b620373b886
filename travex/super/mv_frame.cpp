/*
 * Builds the planes of one pyramid level in place, leaving those outside the mode empty; chroma
 * sizes and borders round down.
 */
#include "super/mv_frame.h"

MVFrame::MVFrame(int width, int height, int pel, int hpad, int vpad, int mode, int xRatioUV, int yRatioUV)
    : mode(mode), xRatioUV(xRatioUV), yRatioUV(yRatioUV) {
    if (mode & kPlaneY) planes[0].emplace(width, height, pel, hpad, vpad);
    for (int p = 1; p < 3; p++)
        if (mode & (1 << p))
            planes[p].emplace(width / xRatioUV, height / yRatioUV, pel, hpad / xRatioUV, vpad / yRatioUV);
}
