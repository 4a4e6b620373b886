/*
 * Prepares the super frames of one vector frame for searching. The current frame and its reference
 * are requested from the host, their parities are compared to get a vertical field shift, and a
 * pyramid object lays out each frame's levels as plain plane views. The pyramid is built once from
 * the geometry and only its pointers move from frame to frame, so a new Bind replaces the views
 * returned by the one before.
 */
#include "search/search_frames.hpp"

#include "plugin/callback_guard.h"
#include "super/mv_group_of_frames.h"
#include "super/plane_geometry.h"

#include <algorithm>

void RequestSearchFrames(int n, int64_t r, bool referenceOutside, VSNodeRef *super, VSFrameContext *frameCtx,
                         const VSAPI *vsapi) {
    if (referenceOutside || r == n) {
        vsapi->requestFrameFilter(n, super, frameCtx);
        return;
    }
    // The casts to int rely on the caller: referenceOutside must be true whenever r is not a valid
    // frame number.
    vsapi->requestFrameFilter(int(std::min<int64_t>(n, r)), super, frameCtx);
    vsapi->requestFrameFilter(int(std::max<int64_t>(n, r)), super, frameCtx);
}

bool IsTopField(const SearchFieldOrder &order, int n, const VSFrameRef *frame, const VSAPI *vsapi) {
    // With tff true, even frames are top: n = 4 gives 0 != 1, true, and n = 5 gives 1 != 1, false.
    // With tff false the two swap.
    if (order.tff) return (n & 1) != (*order.tff ? 1 : 0);
    int error = 0;
    const int64_t field = vsapi->propGetInt(vsapi->getFramePropsRO(frame), "_Field", 0, &error);
    if (error) {
        if (order.fields)
            throw FilterError("_Field property not found in input frame. Therefore, you must pass tff argument.");
        // Without fields the parity does not matter, since SearchFieldShift returns 0 then.
        return false;
    }
    return field != 0;
}

int SearchFieldShift(const SearchFieldOrder &order, int pel, int delta, bool currentTop, bool referenceTop) {
    if (!order.fields || pel <= 1 || delta % 2 == 0 || currentTop == referenceTop) return 0;
    // This is half a pixel in 1/pel units: pel 4 gives 2 when the current field is top and -2 when
    // it is bottom.
    return currentTop ? pel / 2 : -(pel / 2);
}

// levelCount must not exceed the geometry's levels, because Bind uses it to index the group's
// frames without a bounds check.
SearchPyramid::SearchPyramid(const SuperClipGeometry &g, int mode, int levelCount)
    : group(g), planeMode(mode), levels(static_cast<size_t>(levelCount)) {}

const SearchFrame *SearchPyramid::Bind(const VSFrameRef *frame, const VSAPI *vsapi) {
    const uint8_t *ptr[3] = {};
    ptrdiff_t pitch[3] = {};
    const int planes = planeMode == kAllPlanes ? 3 : 1;
    for (int p = 0; p < planes; ++p) {
        ptr[p] = vsapi->getReadPtr(frame, p);
        pitch[p] = vsapi->getStride(frame, p);
    }
    // This must run before the copy below, as it computes the sub-plane addresses that the views
    // take over.
    group.Update(planeMode, ptr[0], pitch[0], ptr[1], pitch[1], ptr[2], pitch[2]);

    for (size_t L = 0; L < levels.size(); ++L)
        for (int p = 0; p < 3; ++p) {
            if (!(planeMode & (1 << p))) continue;
            const MVPlane *plane = group.GetFrame(int(L)).GetPlane(p);
            if (!plane) continue;
            SearchPlane &s = levels[L].planes[p];
            for (int k = 0; k < plane->subPlaneCount(); ++k) s.subPlanes[k] = plane->subPlanes[size_t(k)];
            s.pitch = plane->pitch;
            s.width = plane->width;
            s.height = plane->height;
            s.hPad = plane->hPad;
            s.vPad = plane->vPad;
            s.pel = plane->pel;
            s.log2Pel = Log2Of(plane->pel);
        }
    return levels.data();
}
