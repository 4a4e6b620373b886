#include "super/super_frame_builder.h"

#include "super/mv_group_of_frames.h"

#include <cstring>

namespace {

void ClearSamples(uint8_t *row, int from, int to) {
    if (to > from) std::memset(row + 4 * ptrdiff_t(from), 0, size_t(to - from) * sizeof(float));
}

// Sub-plane k's border (the area around its content) to zero.
void ClearBorder(const MVPlane &plane, int k) {
    uint8_t *corner = plane.subPlanes[size_t(k)];
    for (int y = 0; y < plane.paddedHeight; y++) {
        uint8_t *row = corner + y * plane.pitch;
        if (y < plane.vPad || y >= plane.vPad + plane.height) {
            ClearSamples(row, 0, plane.paddedWidth);
        } else {
            ClearSamples(row, 0, plane.hPad);
            ClearSamples(row, plane.hPad + plane.width, plane.paddedWidth);
        }
    }
}

// The cells pel-4 refinement leaves unwritten, as a cleared frame holds them:
// the last column of sub-planes 3, 7, 11, 15 and the last row of 12 and 14.
void ClearPel4UnwrittenCells(const MVPlane &plane) {
    for (int k : {3, 7, 11, 15})
        for (int y = 0; y < plane.paddedHeight; y++)
            ClearSamples(plane.subPlanes[size_t(k)] + y * plane.pitch, plane.paddedWidth - 1, plane.paddedWidth);
    for (int k : {12, 14})
        ClearSamples(plane.subPlanes[size_t(k)] + (plane.paddedHeight - 1) * plane.pitch, 0, plane.paddedWidth);
}

// Everything of a frame plane outside the levels' padded areas: the columns
// right of each level (where halving leaves intermediate values) and the
// rows below the last level.
void ClearOutsideLevels(const MVGroupOfFrames &group, int p, const WritePlane &out) {
    const int rowSamples = int(out.pitch / 4);
    ptrdiff_t row = 0;
    for (int level = 0; level < group.geometry.levels; level++) {
        const MVPlane &plane = *group.GetFrame(level).GetPlane(p);
        const ptrdiff_t rows = ptrdiff_t(plane.subPlaneCount()) * plane.paddedHeight;
        for (ptrdiff_t y = 0; y < rows; y++) ClearSamples(out.data + (row + y) * out.pitch, plane.paddedWidth, rowSamples);
        row += rows;
    }
    if (row < out.rows) std::memset(out.data + row * out.pitch, 0, size_t(out.rows - row) * size_t(out.pitch));
}

} // namespace

void BuildSuperFrame(const SuperFrameLayout &l, const ReadPlane source[3], const WritePlane output[3],
                     const ReadPlane *pelclip, bool pelclipPadded, const PyramidKernelTable &k) {
    MVGroupOfFrames group(l.geometry);
    group.Update(l.geometry.modeYUV, output[0].data, output[0].pitch, output[1].data, output[1].pitch, output[2].data,
                 output[2].pitch);

    // The result equals that of building into a cleared frame; only the
    // samples the steps below do not write, or read before writing, are
    // cleared.  Planes outside the mode are cleared whole.
    MVFrame &level0 = group.GetFrame(0);
    for (int p = 0; p < 3; p++) {
        if (!output[p].data) continue;
        MVPlane *plane = level0.GetPlane(p);
        if (!plane) {
            std::memset(output[p].data, 0, size_t(output[p].pitch) * size_t(output[p].rows));
            continue;
        }
        plane->FillPlane(source[p].data, source[p].pitch);
        ClearBorder(*plane, 0);
        if (plane->pel == 4 && !pelclip) ClearPel4UnwrittenCells(*plane);
    }

    // Level 0 is padded only after every reduction: level 1's last column
    // or row may mix in level 0's still-cleared border.
    for (int level = 0; level + 1 < l.geometry.levels; level++) {
        MVFrame &from = group.GetFrame(level);
        MVFrame &to = group.GetFrame(level + 1);
        for (int p = 0; p < 3; p++)
            if (MVPlane *plane = from.GetPlane(p)) plane->ReduceTo(*to.GetPlane(p), l.rfilter, k);
        for (int p = 0; p < 3; p++)
            if (MVPlane *plane = to.GetPlane(p)) plane->PadPlane(k);
    }
    for (int p = 0; p < 3; p++)
        if (MVPlane *plane = level0.GetPlane(p)) plane->PadPlane(k);

    for (int p = 0; p < 3; p++) {
        MVPlane *plane = level0.GetPlane(p);
        if (!plane) continue;
        if (pelclip)
            plane->RefineExt(pelclip[p].data, pelclip[p].pitch, pelclipPadded, k);
        else
            plane->Refine(l.sharp, k);
        ClearOutsideLevels(group, p, output[p]);
    }
}
