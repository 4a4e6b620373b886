// Reference block addresses from vectors.  Vectors come from frame bytes,
// so every position is clamped to keep the whole block inside the
// reference plane's padded area; vectors searched on the same super clip
// never reach the clamp.
#pragma once

#include "super/mv_plane.h"

#include <algorithm>

// Address of the blockWidth x blockHeight block at (x, y) in 1/pel units.
inline const uint8_t *ClampedPelPointer(const MVPlane &plane, int64_t x, int64_t y, int blockWidth,
                                        int blockHeight) {
    const int64_t pel = plane.pel;
    const int64_t maxX = (int64_t(plane.paddedWidth) - blockWidth + 1) * pel - 1 - plane.hPadPel;
    const int64_t maxY = (int64_t(plane.paddedHeight) - blockHeight + 1) * pel - 1 - plane.vPadPel;
    x = std::max<int64_t>(-plane.hPadPel, std::min(x, maxX));
    y = std::max<int64_t>(-plane.vPadPel, std::min(y, maxY));
    return plane.PelPointer(int(x), int(y));
}
