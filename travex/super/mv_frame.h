// The Y, U and V planes of one pyramid level (each present only when its bit
// is in the mode: 1 = Y, 2 = U, 4 = V).
#pragma once

#include "super/mv_plane.h"

#include <cstdint>
#include <optional>

class MVFrame {
public:
    static constexpr int kPlaneY = 1;
    static constexpr int kPlaneU = 2;
    static constexpr int kPlaneV = 4;

    // Chroma planes get width / xRatioUV, height / yRatioUV and the border
    // divided the same way (integer divisions).
    MVFrame(int width, int height, int pel, int hpad, int vpad, int mode, int xRatioUV, int yRatioUV);

    // The plane with index 0 (Y), 1 (U) or 2 (V); null when absent.
    MVPlane *GetPlane(int index) { return planes[index] ? &*planes[index] : nullptr; }
    const MVPlane *GetPlane(int index) const { return planes[index] ? &*planes[index] : nullptr; }

    std::optional<MVPlane> planes[3];
    int mode;
    int xRatioUV;
    int yRatioUV;
};
