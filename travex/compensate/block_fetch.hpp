// Reference block addresses from vectors.  Vectors come from frame bytes,
// so every position is clamped to keep the whole block inside the
// reference plane's padded area; vectors searched on the same super clip
// never reach the clamp.
#pragma once

#include "super/mv_plane.h"
#include "super/plane_geometry.h"

#include <algorithm>

// The clamp and the sub-plane addressing of blocks of one size on planes of
// one geometry (the same plane of every reference of one super clip), made
// once so that a block loop only picks the sub-plane of its reference.
class ClampedPelAddressing {
public:
    ClampedPelAddressing() = default;
    ClampedPelAddressing(const MVPlane &plane, int blockWidth, int blockHeight)
        : maxX_((int64_t(plane.paddedWidth) - blockWidth + 1) * plane.pel - 1 - plane.hPadPel),
          maxY_((int64_t(plane.paddedHeight) - blockHeight + 1) * plane.pel - 1 - plane.vPadPel),
          hPadPel_(plane.hPadPel), vPadPel_(plane.vPadPel), mask_(plane.pel - 1),
          shift_(Log2Of(plane.pel)), pitch_(plane.pitch) {}

    // Address of the block at (x, y) in 1/pel units on `plane`, which has
    // the geometry this was made for.
    const uint8_t *operator()(const MVPlane &plane, int64_t x, int64_t y) const {
        const int X = int(std::max<int64_t>(-hPadPel_, std::min(x, maxX_))) + hPadPel_;
        const int Y = int(std::max<int64_t>(-vPadPel_, std::min(y, maxY_))) + vPadPel_;
        return plane.subPlanes[size_t(((Y & mask_) << shift_) + (X & mask_))] + ptrdiff_t(Y >> shift_) * pitch_ +
               4 * ptrdiff_t(X >> shift_);
    }

private:
    int64_t maxX_ = 0, maxY_ = 0;
    int hPadPel_ = 0, vPadPel_ = 0, mask_ = 0, shift_ = 0;
    ptrdiff_t pitch_ = 0;
};

// Address of the blockWidth x blockHeight block at (x, y) in 1/pel units.
inline const uint8_t *ClampedPelPointer(const MVPlane &plane, int64_t x, int64_t y, int blockWidth,
                                        int blockHeight) {
    return ClampedPelAddressing(plane, blockWidth, blockHeight)(plane, x, y);
}
