#include "super/super_frame_builder.h"

#include "super/mv_group_of_frames.h"

#include <cstring>

void BuildSuperFrame(const SuperFrameLayout &l, const ReadPlane source[3], const WritePlane output[3],
                     const ReadPlane *pelclip, bool pelclipPadded) {
    for (int p = 0; p < 3; p++)
        if (output[p].data) std::memset(output[p].data, 0, size_t(output[p].pitch) * size_t(output[p].rows));

    MVGroupOfFrames group(l.levels, l.width, l.height, l.pel, l.hpad, l.vpad, l.modeYUV, l.xRatioUV, l.yRatioUV);
    group.Update(l.modeYUV, output[0].data, output[0].pitch, output[1].data, output[1].pitch, output[2].data,
                 output[2].pitch);

    MVFrame &level0 = group.GetFrame(0);
    for (int p = 0; p < 3; p++)
        if (MVPlane *plane = level0.GetPlane(p)) plane->FillPlane(source[p].data, source[p].pitch);

    // Level 0 is padded only after every reduction: level 1's last column
    // or row may mix in level 0's still-cleared border.
    for (int level = 0; level + 1 < l.levels; level++) {
        MVFrame &from = group.GetFrame(level);
        MVFrame &to = group.GetFrame(level + 1);
        for (int p = 0; p < 3; p++)
            if (MVPlane *plane = from.GetPlane(p)) plane->ReduceTo(*to.GetPlane(p), l.rfilter);
        for (int p = 0; p < 3; p++)
            if (MVPlane *plane = to.GetPlane(p)) plane->PadPlane();
    }
    for (int p = 0; p < 3; p++)
        if (MVPlane *plane = level0.GetPlane(p)) plane->PadPlane();

    for (int p = 0; p < 3; p++) {
        MVPlane *plane = level0.GetPlane(p);
        if (!plane) continue;
        if (pelclip)
            plane->RefineExt(pelclip[p].data, pelclip[p].pitch, pelclipPadded);
        else
            plane->Refine(l.sharp);
    }
}
