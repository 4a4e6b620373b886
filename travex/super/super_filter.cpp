// Super: a source clip turned into a clip of padded multi-level pyramids.
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "super/plane_geometry.h"
#include "super/super_arguments.hpp"
#include "super/super_frame_builder.h"

#include <limits>
#include <string_view>
#include <memory>

namespace {

constexpr ToolkitFunction kFunction = ToolkitFunction::Super;
const char *const kName = FunctionInfo(kFunction).name;

// Made in mvsuperCreate, read through a const pointer by the frame callback, and deleted in
// mvsuperFree. It owns one reference to node and, if given, one to pelclip.
struct SuperData {
    VSNodeRef *node = nullptr;
    VSVideoInfo vi{};
    VSNodeRef *pelclip = nullptr;
    SuperFrameLayout layout{};
    bool chroma = true;
    // Not the same as having a pelclip: with pel 1 a supplied clip is still held, but stays unused
    // and this remains false.
    bool usePelClip = false;
    int superWidth = 0;
    int superHeight = 0;
    bool isPelClipPadded = false;
    const PyramidKernelTable *kernels = &PyramidKernels();  // taken when the instance is made
};

void VS_CC mvsuperInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    // The video info reported is that of the super frames, since mvsuperCreate has already
    // replaced the source's width and height in it.
    const SuperData *d = static_cast<const SuperData *>(*instanceData);
    vsapi->setVideoInfo(&d->vi, 1, node);
}

// Output frames take over the source frame's properties, so a source that already carries Super_
// keys would pass them on. paReplace overwrites such values instead of appending to them.
void WriteSuperProperties(const SuperClipGeometry &g, VSMap *props, const VSAPI *vsapi) {
    vsapi->propSetInt(props, "Super_height", g.height, paReplace);
    vsapi->propSetInt(props, "Super_hpad", g.hpad, paReplace);
    vsapi->propSetInt(props, "Super_vpad", g.vpad, paReplace);
    vsapi->propSetInt(props, "Super_pel", g.pel, paReplace);
    vsapi->propSetInt(props, "Super_modeyuv", g.modeYUV, paReplace);
    vsapi->propSetInt(props, "Super_levels", g.levels, paReplace);
}

const VSFrameRef *VS_CC mvsuperGetFrame(int n, int activationReason, void **instanceData, void **,
                                        VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const SuperData *d = static_cast<const SuperData *>(*instanceData);
    // The first call only asks for input frames. The condition on pelclip must match the one used
    // for fetching below, because a frame can be fetched only after it was requested.
    if (activationReason == arInitial) {
        vsapi->requestFrameFilter(n, d->node, frameCtx);
        if (d->usePelClip) vsapi->requestFrameFilter(n, d->pelclip, frameCtx);
        return nullptr;
    }
    if (activationReason != arAllFramesReady) return nullptr;

    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        FrameHandle src(vsapi->getFrameFilter(n, d->node, frameCtx), vsapi);
        FrameHandle pel;
        if (d->usePelClip) pel = FrameHandle(vsapi->getFrameFilter(n, d->pelclip, frameCtx), vsapi);
        // Passing src makes the host copy its properties to the new frame. The size is the super
        // frame's, not the source's.
        FrameHandle dst(vsapi->newVideoFrame(d->vi.format, d->vi.width, d->vi.height, src.get(), core), vsapi);
        if (!src || (d->usePelClip && !pel) || !dst) throw FilterError("could not obtain the frames to build.");

        ReadPlane source[3];
        ReadPlane pelPlanes[3];
        WritePlane output[3];
        // Gray has one plane, so entries 1 and 2 keep their null data, and BuildSuperFrame skips
        // such planes.
        for (int p = 0; p < d->vi.format->numPlanes; p++) {
            source[p] = {vsapi->getReadPtr(src.get(), p), vsapi->getStride(src.get(), p)};
            if (pel) pelPlanes[p] = {vsapi->getReadPtr(pel.get(), p), vsapi->getStride(pel.get(), p)};
            output[p] = {vsapi->getWritePtr(dst.writable(), p), vsapi->getStride(dst.get(), p),
                         vsapi->getFrameHeight(dst.get(), p)};
        }
        // A null pelclip argument makes the builder interpolate the sub-pixel copies according to
        // sharp.
        BuildSuperFrame(d->layout, source, output, pel ? pelPlanes : nullptr, d->isPelClipPadded, *d->kernels);

        // Readers fetch frame 0 for the geometry, so the other frames do not get these properties
        // from here.
        if (n == 0) WriteSuperProperties(d->layout.geometry, vsapi->getFramePropsRW(dst.writable()), vsapi);
        // Hands the reference over to the host; the handle must no longer own it when it goes out
        // of scope.
        return dst.release();
    });
}

void VS_CC mvsuperFree(void *instanceData, VSCore *, const VSAPI *vsapi) {
    SuperData *d = static_cast<SuperData *>(instanceData);
    vsapi->freeNode(d->node);
    // Tests the pointer and not usePelClip, so a clip that was supplied but never used is freed as
    // well.
    if (d->pelclip) vsapi->freeNode(d->pelclip);
    delete d;
}

// The widest row the host's 32-bit strides can hold, with room for alignment.
constexpr int64_t kMaxRowBytes = std::numeric_limits<int32_t>::max() - 64;

void VS_CC mvsuperCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        auto d = std::make_unique<SuperData>();
        // Refers into the heap object, so everything set through g is already in the instance that
        // reaches the frame callback.
        SuperClipGeometry &g = d->layout.geometry;
        auto arg = [](std::string_view name) -> const fh::kit::Arg & { return fh::kit::FindArg(kSuperArgs, name); };
        auto readInt = [&](std::string_view name) {
            // The name goes to a C interface through data(), so it must be zero-terminated, as the
            // string literals in kSuperArgs are.
            return ReadInt(vsapi, in, arg(name).name.data(), arg(name).Default<int>());
        };
        g.hpad = readInt("hpad");
        g.vpad = readInt("vpad");
        g.pel = readInt("pel");
        g.levels = readInt("levels");
        d->chroma = ReadBool(vsapi, in, "chroma", arg("chroma").Default<bool>());
        d->layout.sharp = readInt("sharp");
        d->layout.rfilter = readInt("rfilter");

        if (!arg("pel").Accepts(g.pel)) throw FilterError("pel must be 1, 2, or 4.");
        if (!arg("sharp").Accepts(d->layout.sharp)) throw FilterError("sharp must be between 0 and 2 (inclusive).");
        if (!arg("rfilter").Accepts(d->layout.rfilter))
            throw FilterError("rfilter must be between 0 and 4 (inclusive).");
        if (!arg("hpad").Accepts(g.hpad) || !arg("vpad").Accepts(g.vpad))
            throw FilterError("hpad and vpad must not be negative.");

        NodeHandle clip = ReadClip(vsapi, in, "clip");
        const VSVideoInfo *vi = clip.videoInfo();
        if (!IsSinglePrecisionConstant(vi))
            throw FilterError("input clip must be single precision fp, with constant dimensions.");
        // Frame count, rate and format carry over from the source; width and height are replaced
        // further down.
        d->vi = *vi;
        g.width = vi->width;
        g.height = vi->height;

        const int family = vi->format->colorFamily;
        // The colour family overrides the chroma argument: Gray has no further planes to build,
        // and RGB always builds all three. Only the remaining families follow the user's choice.
        if (family == cmGray) {
            d->chroma = false;
            g.modeYUV = kLumaPlane;
        } else if (family == cmRGB) {
            d->chroma = true;
            g.modeYUV = kAllPlanes;
        } else {
            g.modeYUV = d->chroma ? kAllPlanes : kLumaPlane;
        }
        g.xRatioUV = 1 << vi->format->subSamplingW;
        g.yRatioUV = 1 << vi->format->subSamplingH;

        const int maxLevels = MaxPyramidLevels(g.width, g.height, g.xRatioUV, g.yRatioUV, g.hpad, g.vpad);
        if (maxLevels < 1) throw FilterError("the input clip is too small (no pyramid level fits).");
        // If five levels fit, then 0, -3 and 9 all become 5, while 2 stays 2.
        if (g.levels < 1 || g.levels > maxLevels) g.levels = maxLevels;

        NodeHandle pelclip = ReadOptionalClip(vsapi, in, "pelclip");
        if (pelclip) {
            const VSVideoInfo *pvi = pelclip.videoInfo();
            // Applies even when pel is 1 and the clip goes unused, so a mismatched pelclip is an
            // error at any precision.
            if (!pvi->format || pvi->format->id != vi->format->id || pvi->width <= 0 || pvi->height <= 0)
                throw FilterError("pelclip must have the same format as the input clip, and it must have "
                                  "constant dimensions.");
            // At pel 1 there are no sub-pixel copies to supply, so size and length are not
            // examined.
            if (g.pel > 1) {
                const int64_t pel = g.pel;
                // For a 640x480 source with borders of 8 and pel 2, 1280x960 counts as unpadded
                // and 1312x992 as padded. With both borders 0 the two sizes coincide and the
                // unpadded branch wins. The products are 64-bit so that large borders cannot
                // overflow them.
                if (pvi->width == pel * g.width && pvi->height == pel * g.height) {
                    d->isPelClipPadded = false;
                } else if (pvi->width == pel * (g.width + 2 * int64_t(g.hpad)) &&
                           pvi->height == pel * (g.height + 2 * int64_t(g.vpad))) {
                    d->isPelClipPadded = true;
                } else {
                    throw FilterError("pelclip's dimensions must be multiples of the input clip's dimensions.");
                }
                // Frame n of the output requests frame n of pelclip, so a shorter clip would run
                // out.
                if (pvi->numFrames < vi->numFrames)
                    throw FilterError("pelclip must have at least as many frames as the input clip.");
                d->usePelClip = true;
            }
        }

        int64_t superWidth = g.width + 2 * int64_t(g.hpad);
        // At pel 2 with a single level, a 480-row picture with vpad 8 takes 4 sub-planes of 496
        // rows, 1984 in all.
        int64_t superHeight =
            PlaneSuperOffset(false, g.height, g.levels, g.pel, g.vpad, 1, g.yRatioUV);  // rows of all levels
        // Planes subsampled by two need even luma sizes, so an odd total such as 1985 becomes
        // 1986. The builder zeroes the rows below the last level.
        if (vi->format->subSamplingH == 1 && superHeight % 2) superHeight++;
        if (vi->format->subSamplingW == 1 && superWidth % 2) superWidth++;
        // Must precede the casts to int below. At 4 bytes a sample, the widest row accepted is
        // 536870895 samples.
        if (superWidth * int64_t(sizeof(float)) > kMaxRowBytes || superHeight > std::numeric_limits<int32_t>::max())
            throw FilterError("hpad, vpad and the clip size give a super frame too large for 32-bit sizes.");
        d->superWidth = int(superWidth);
        d->superHeight = int(superHeight);
        d->vi.width = d->superWidth;
        d->vi.height = d->superHeight;

        // Ownership moves only after the last check that can throw; until then the handles and the
        // unique_ptr clean up. From createFilter on, mvsuperFree is responsible for the instance
        // and both nodes.
        d->node = clip.release();
        d->pelclip = pelclip.release();
        SuperData *instance = d.release();
        vsapi->createFilter(in, out, kName, mvsuperInit, mvsuperGetFrame, mvsuperFree,
                            FunctionInfo(kFunction).filterMode, 0, instance, core);
    });
}

} // namespace

// The same kFunction value selects the table entry here and for the name and filter mode above, so
// all three stay in step.
void mvsuperRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(kFunction, kSuperDoc, mvsuperCreate, registerFunc, plugin);
}
