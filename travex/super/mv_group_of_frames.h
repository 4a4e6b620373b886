// The whole pyramid of one super frame: level 0 with its sub-pixel copies and
// the halved levels above it, all with the same border.  Built per frame,
// bound with Update to the frame's planes, never shared between threads.
#pragma once

#include "super/mv_frame.h"
#include "super/plane_geometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MVGroupOfFrames {
public:
    explicit MVGroupOfFrames(const SuperClipGeometry &geometry);

    // Binds every plane in both `mode` and the pyramid's mode to the three
    // planes of a super frame (byte pitches) and clears the progress flags.
    void Update(int mode, uint8_t *y, ptrdiff_t yPitch, uint8_t *u, ptrdiff_t uPitch, uint8_t *v,
                ptrdiff_t vPitch);
    // The same for a read-only super frame; readers must only read.
    void Update(int mode, const uint8_t *y, ptrdiff_t yPitch, const uint8_t *u, ptrdiff_t uPitch,
                const uint8_t *v, ptrdiff_t vPitch) {
        Update(mode, const_cast<uint8_t *>(y), yPitch, const_cast<uint8_t *>(u), uPitch, const_cast<uint8_t *>(v),
               vPitch);
    }

    MVFrame &GetFrame(int level) { return frames[size_t(level)]; }
    const MVFrame &GetFrame(int level) const { return frames[size_t(level)]; }

    SuperClipGeometry geometry;
    std::vector<MVFrame> frames;
};
