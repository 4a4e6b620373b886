// Building one super frame: the padded pyramid of a source frame with the
// sub-pixel copies of level 0, in every plane of the mode.
#pragma once

#include "super/plane_geometry.h"
#include "super/pyramid_kernels.h"

#include <cstddef>
#include <cstdint>

// The pyramid and how its levels are made: sharp for the sub-pixel
// copies, rfilter for the halving.
struct SuperFrameLayout {
    SuperClipGeometry geometry;
    int sharp;
    int rfilter;
};

struct ReadPlane {
    const uint8_t *data = nullptr;
    ptrdiff_t pitch = 0;
};

struct WritePlane {
    uint8_t *data = nullptr;
    ptrdiff_t pitch = 0;
    int rows = 0;  // the frame plane's height
};

// Fills, halves, pads and refines; the output planes (null data: absent
// plane) end up exactly as if they had been cleared first.  With pelclip non-null its planes supply the sub-pixel
// copies instead of Refine; pelclipPadded says whether they cover the
// border too.
// kernels: the tables the filter instance took.
void BuildSuperFrame(const SuperFrameLayout &layout, const ReadPlane source[3], const WritePlane output[3],
                     const ReadPlane *pelclip, bool pelclipPadded,
                     const PyramidKernelTable &kernels = PyramidKernels());
