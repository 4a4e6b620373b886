/*
 * Recovers a pyramid's geometry from the properties on frame 0 of a super clip and attaches
 * pyramids to the planes of its frames. OpenSuperClip runs the steps in order: read the raw 64-bit
 * values, test them against the clip's video info, then narrow them to int. The narrowing relies
 * on the test having passed. The resulting geometry is what BindSuperFrame needs, either to make a
 * new pyramid or to point an existing one at another frame.
 */
#include "super/super_clip_reader.h"

#include "plugin/callback_guard.h"
#include "plugin/host_handles.h"
#include "super/mv_group_of_frames.h"
#include "super/plane_geometry.h"

#include <limits>
#include <string>

namespace {

// Zero passes, negatives do not. Values that pass can be cast to int without loss.
bool InIntRange(int64_t v) { return v >= 0 && v <= std::numeric_limits<int32_t>::max(); }

} // namespace

SuperClipProperties ReadSuperClipProperties(VSNodeRef *super, const VSAPI *vsapi, const char *superName,
                                            bool onlyHeightAndHpad) {
    // Zero-filled, so the error text still ends properly if the host writes nothing into it.
    char message[1024] = {0};
    FrameHandle frame(vsapi->getFrame(0, super, message, sizeof message), vsapi);
    if (!frame)
        throw FilterError(std::string("failed to retrieve first frame from super clip. Error message: ") + message);

    const VSMap *props = vsapi->getFramePropsRO(frame.get());
    SuperClipProperties result;
    struct Key {
        const char *name;
        int64_t *value;
        bool required;
    };
    // Each entry points into result, so the loop below stores values straight into the struct. The
    // last four entries become optional when onlyHeightAndHpad is set.
    const Key keys[] = {
        {"Super_height", &result.height, true},  {"Super_hpad", &result.hpad, true},
        {"Super_vpad", &result.vpad, !onlyHeightAndHpad},  {"Super_pel", &result.pel, !onlyHeightAndHpad},
        {"Super_modeyuv", &result.modeyuv, !onlyHeightAndHpad}, {"Super_levels", &result.levels, !onlyHeightAndHpad},
    };
    bool missing = false;
    // A failed read leaves the field at its default of 0, and only a required key counts as
    // missing.
    for (const Key &key : keys) {
        int error = 0;
        int64_t value = vsapi->propGetInt(props, key.name, 0, &error);
        if (error)
            missing = missing || key.required;
        else
            *key.value = value;
    }
    if (missing)
        throw FilterError(std::string("required properties not found in first frame of super clip. Maybe clip "
                                      "didn't come from ") +
                          superName + "? Was the first frame trimmed away?");
    return result;
}

bool SuperClipPropertiesFit(const SuperClipProperties &p, const VSVideoInfo &vi) {
    if (!vi.format) return false;
    if (p.pel != 1 && p.pel != 2 && p.pel != 4) return false;
    // Must come before the arithmetic and casts below: once hpad is known to fit an int, 2 *
    // p.hpad cannot overflow its 64 bits.
    if (!InIntRange(p.hpad) || !InIntRange(p.vpad) || !InIntRange(p.height) || !InIntRange(p.levels)) return false;
    // Guarantees a picture at least one pixel wide after both borders are taken off: a clip 656
    // wide with hpad 8 leaves 640, while hpad 328 is refused.
    if (2 * p.hpad >= vi.width || p.height < 1 || p.levels < 1) return false;
    if (p.modeyuv != kLumaPlane && !(p.modeyuv == kAllPlanes && vi.format->numPlanes == 3)) return false;

    const int xRatioUV = 1 << vi.format->subSamplingW;
    const int yRatioUV = 1 << vi.format->subSamplingH;
    const int width = int(vi.width - 2 * p.hpad);
    const int maxLevels = MaxPyramidLevels(width, int(p.height), xRatioUV, yRatioUV, int(p.hpad), int(p.vpad));
    if (p.levels > maxLevels) return false;
    // With a pitch of 1 the offset just past the last level is a count of rows. The clip may be
    // taller than that, since Super rounds an odd total up for vertically subsampled formats.
    const int64_t rows = PlaneSuperOffset(false, int(p.height), int(p.levels), int(p.pel), int(p.vpad), 1, yRatioUV);
    return rows <= vi.height;
}

SuperClipGeometry OpenSuperClip(VSNodeRef *super, const VSAPI *vsapi, const char *superName) {
    const SuperClipProperties p = ReadSuperClipProperties(super, vsapi, superName);
    const VSVideoInfo &vi = *vsapi->getVideoInfo(super);
    // Also rejects a clip without a constant format, which the subsampling shifts below would
    // otherwise dereference as null.
    if (!SuperClipPropertiesFit(p, vi)) throw FilterError("parameters from super clip appear to be wrong.");
    SuperClipGeometry g;
    g.width = int(vi.width - 2 * p.hpad);
    g.height = int(p.height);
    g.hpad = int(p.hpad);
    g.vpad = int(p.vpad);
    g.pel = int(p.pel);
    g.modeYUV = int(p.modeyuv);
    g.levels = int(p.levels);
    g.xRatioUV = 1 << vi.format->subSamplingW;
    g.yRatioUV = 1 << vi.format->subSamplingH;
    return g;
}

std::unique_ptr<MVGroupOfFrames> BindSuperFrame(const SuperClipGeometry &g, int mode, const VSFrameRef *frame,
                                                const VSAPI *vsapi) {
    auto pyramid = std::make_unique<MVGroupOfFrames>(g);
    BindSuperFrame(*pyramid, mode, frame, vsapi);
    return pyramid;
}

void BindSuperFrame(MVGroupOfFrames &pyramid, int mode, const VSFrameRef *frame, const VSAPI *vsapi) {
    // Planes 1 and 2 are requested only if the geometry has chroma; otherwise they are passed as
    // null with a pitch of 0. The pyramid receives plain pointers and no frame reference, so the
    // caller must keep the frame alive while using it.
    const bool chroma = pyramid.geometry.hasChroma();
    pyramid.Update(mode, vsapi->getReadPtr(frame, 0), vsapi->getStride(frame, 0),
                   chroma ? vsapi->getReadPtr(frame, 1) : nullptr, chroma ? vsapi->getStride(frame, 1) : 0,
                   chroma ? vsapi->getReadPtr(frame, 2) : nullptr, chroma ? vsapi->getStride(frame, 2) : 0);
}
