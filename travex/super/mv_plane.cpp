/*
 * Fills one plane of a pyramid level inside memory owned by the caller. Update binds the addresses
 * and clears the progress flags; content then arrives through FillPlane or a ReduceTo from another
 * plane, PadPlane extends it into the border, and Refine derives the sub-pixel copies from the
 * padded result. The flags turn repeated padding, reducing and refining into no-ops until the next
 * Update, but they do not enforce the order.
 */
#include "super/mv_plane.h"

#include "super/float_rows.h"
#include "super/plane_geometry.h"
#include "super/pyramid_kernels.h"

#include <cstring>

MVPlane::MVPlane(int width, int height, int pel, int hPad, int vPad)
    : width(width), height(height), paddedWidth(width + 2 * hPad), paddedHeight(height + 2 * vPad), hPad(hPad),
      vPad(vPad), hPadPel(pel * hPad), vPadPel(pel * vPad), pel(pel), pelShift(Log2Of(pel)) {}

void MVPlane::Update(uint8_t *levelBase, ptrdiff_t pitch_) {
    pitch = pitch_;
    // Byte offset of the first content pixel within a sub-plane: pitch 256 with borders of 8 gives
    // 256 · 8 + 4 · 8 = 2080.
    contentOffset = pitch * vPad + 4 * ptrdiff_t(hPad);
    const ptrdiff_t subPlaneBytes = pitch * paddedHeight;
    for (int k = 0; k < subPlaneCount(); k++) subPlanes[size_t(k)] = levelBase + k * subPlaneBytes;
    isPadded = isRefined = isFilled = false;
}

void MVPlane::FillPlane(const uint8_t *src, ptrdiff_t srcPitch) {
    const size_t rowBytes = size_t(width) * sizeof(float);
    uint8_t *dst = ContentPointer(0);
    // One block copy is right only when rows follow each other without gaps in both buffers; with
    // a side border it would spill content into the border.
    if (srcPitch == pitch && pitch == ptrdiff_t(rowBytes)) {
        std::memcpy(dst, src, rowBytes * size_t(height));
    } else {
        for (int y = 0; y < height; y++) std::memcpy(dst + y * pitch, src + y * srcPitch, rowBytes);
    }
    isFilled = true;
}

void MVPlane::PadPlane(const PyramidKernelTable &k) {
    if (isPadded) return;
    k.pad(subPlanes[0], pitch, hPad, vPad, width, height);
    isPadded = true;
}

// The flag tested and set is the destination's, so each target is reduced into once per Update.
// The size passed is the destination's too.
void MVPlane::ReduceTo(MVPlane &dst, int rfilter, const PyramidKernelTable &k) {
    if (dst.isFilled) return;
    k.reduce[rfilter](dst.ContentPointer(0), ContentPointer(0), dst.pitch, pitch, dst.width, dst.height);
    dst.isFilled = true;
}

// Sub-plane index is vertical fraction · pel + horizontal fraction, so at pel 4 index 6 lies 1/4
// down and 2/4 right. The filters run over the padded area, so the border must be filled first.
void MVPlane::Refine(int sharp, const PyramidKernelTable &k) {
    if (isRefined) return;
    const int family = sharp == 0 ? int(Interpolation::Bilinear) : sharp == 1 ? int(Interpolation::Bicubic)
                                                                              : int(Interpolation::Wiener);
    const SubPelKernel horizontal = k.horizontal[family];
    const SubPelKernel vertical = k.vertical[family];
    const int W = paddedWidth;
    const int H = paddedHeight;
    const ptrdiff_t p = pitch;
    auto sp = [this](int index) { return subPlanes[size_t(index)]; };

    if (pel == 2) {
        horizontal(sp(1), sp(0), p, p, W, H);
        vertical(sp(2), sp(0), p, p, W, H);
        if (sharp == 0)
            k.diagonalBilinear(sp(3), sp(0), p, p, W, H);
        else
            horizontal(sp(3), sp(2), p, p, W, H);
    } else if (pel == 4) {
        // The half positions 2, 8 and 10 come first because the quarter positions below are
        // averaged from them.
        horizontal(sp(2), sp(0), p, p, W, H);
        vertical(sp(8), sp(0), p, p, W, H);
        if (sharp == 0)
            k.diagonalBilinear(sp(10), sp(0), p, p, W, H);
        else
            horizontal(sp(10), sp(8), p, p, W, H);
        // Quarter positions: averages of two neighbouring half positions, a
        // source followed by +x read one column right, +y one row down.  The
        // last column (row) of the shifted ones is left as the frame held it.
        k.average(sp(1), sp(0), sp(2), p, W, H);
        k.average(sp(9), sp(8), sp(10), p, W, H);
        k.average(sp(4), sp(0), sp(8), p, W, H);
        k.average(sp(6), sp(2), sp(10), p, W, H);
        k.average(sp(5), sp(4), sp(6), p, W, H);
        // Three quarters lies between the half position and the next full pixel: (0.5 + 1) / 2 =
        // 0.75. The + 4 steps one float right, and W - 1 keeps that read inside the row.
        k.average(sp(3), sp(0) + 4, sp(2), p, W - 1, H);
        k.average(sp(11), sp(8) + 4, sp(10), p, W - 1, H);
        if (H > 1) {
            k.average(sp(12), sp(0) + p, sp(8), p, W, H - 1);
            k.average(sp(14), sp(2) + p, sp(10), p, W, H - 1);
        }
        // Needs 12 and 14 from the step above, just as 5 and 7 need 4 and 6.
        k.average(sp(13), sp(12), sp(14), p, W, H);
        k.average(sp(7), sp(4) + 4, sp(6), p, W - 1, H);
        k.average(sp(15), sp(12) + 4, sp(14), p, W - 1, H);
    }
    isRefined = true;
}

// Takes the sub-pixel copies from a picture already enlarged pel times instead of interpolating.
// Sub-plane 0 is not written, yet isPadded is set, so its own padding has to be done before this
// call.
void MVPlane::RefineExt(const uint8_t *src, ptrdiff_t srcPitch, bool srcPadded, const PyramidKernelTable &kernels) {
    const int columns = srcPadded ? paddedWidth : width;
    const int rows = srcPadded ? paddedHeight : height;
    for (int k = 1; k < subPlaneCount(); k++) {
        const int qy = k / pel;
        const int qx = k % pel;
        uint8_t *origin = srcPadded ? subPlanes[size_t(k)] : ContentPointer(k);
        for (int y = 0; y < rows; y++) {
            float *d = FloatRow(origin, pitch, y);
            // With pel 2 and k = 3, both fractions are 1, so sample (x 5, y 4) is read from column
            // 11 of row 9.
            const float *s = FloatRow(src, srcPitch, ptrdiff_t(pel) * y + qy) + qx;
            for (int x = 0; x < columns; x++) d[x] = s[pel * x];
        }
        if (!srcPadded) kernels.pad(subPlanes[size_t(k)], pitch, hPad, vPad, width, height);
    }
    isPadded = true;
    isRefined = true;
}
