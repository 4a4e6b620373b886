// One plane (Y, U or V) of one pyramid level and its pel·pel sub-planes,
// bound to the memory of a super frame.
//
// Sub-plane k = (vertical fraction)·pel + (horizontal fraction), fractions in
// 1/pel pixel.  Each sub-plane is paddedWidth × paddedHeight samples of
// 32-bit float with the content at (hPad, vPad); sub-plane k starts
// k·pitch·paddedHeight bytes after sub-plane 0.  The plane owns only its
// pointer array, never pixel memory.  The kernels are the tables the filter
// instance took.
#pragma once

#include "super/pyramid_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>

class MVPlane {
public:
    static constexpr int kMaxSubPlanes = 16;

    MVPlane(int width, int height, int pel, int hPad, int vPad);

    // Binds the plane to a level's first row inside a frame plane of the
    // given byte pitch and clears the progress flags.
    void Update(uint8_t *levelBase, ptrdiff_t pitch);

    // Content pixel (x, y) of sub-plane k; x in −hPad .. width + hPad − 1,
    // y in −vPad .. height + vPad − 1.
    uint8_t *ContentPointer(int k, int x = 0, int y = 0) const {
        return subPlanes[k] + contentOffset + y * pitch + 4 * ptrdiff_t(x);
    }
    // Position (x, y) in 1/pel pixel relative to content pixel (0, 0); valid
    // while the position lies inside the border.
    const uint8_t *PelPointer(int x, int y) const {
        const int X = x + hPadPel;
        const int Y = y + vPadPel;
        const int mask = pel - 1;
        return subPlanes[((Y & mask) << pelShift) + (X & mask)] + ptrdiff_t(Y >> pelShift) * pitch +
               4 * ptrdiff_t(X >> pelShift);
    }

    // Copies width × height samples into sub-plane 0's content; sets isFilled.
    void FillPlane(const uint8_t *src, ptrdiff_t srcPitch);
    // Replicates sub-plane 0's edges into its border, once; sets isPadded.
    void PadPlane(const PyramidKernelTable &kernels = PyramidKernels());
    // Halves this plane's content into dst's content, once per dst (isFilled).
    // Reads 2·w × 2·h source samples from the content origin (one column or
    // row of border when the level size was rounded up).  rfilters 1 to 4
    // leave intermediate values in dst's rows up to 2·w samples from its
    // content origin, beyond its padded width when w > 2·hPad.
    void ReduceTo(MVPlane &dst, int rfilter, const PyramidKernelTable &kernels = PyramidKernels());
    // Computes sub-planes 1 .. pel²−1 from sub-plane 0, once (isRefined).
    // sharp 0 bilinear, 1 bicubic, anything else Wiener.
    void Refine(int sharp, const PyramidKernelTable &kernels = PyramidKernels());
    // Takes sub-planes 1 .. pel²−1 from a plane upsampled pel times: either
    // the content only (then pads them) or the whole padded area.
    void RefineExt(const uint8_t *src, ptrdiff_t srcPitch, bool srcPadded,
                   const PyramidKernelTable &kernels = PyramidKernels());

    int subPlaneCount() const { return pel * pel; }

    std::array<uint8_t *, kMaxSubPlanes> subPlanes{};
    int width;
    int height;
    int paddedWidth;
    int paddedHeight;
    ptrdiff_t pitch = 0;
    int hPad;
    int vPad;
    ptrdiff_t contentOffset = 0;
    int hPadPel;
    int vPadPel;
    int pel;
    bool isPadded = false;
    bool isRefined = false;
    bool isFilled = false;

private:
    int pelShift;
};
