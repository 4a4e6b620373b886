// Finest: the finest sampling grid of a super clip's level 0 as one picture,
// pel times as wide and as high as the padded plane.
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "super/merge_kernels.hpp"
#include "super/mv_group_of_frames.h"
#include "super/plane_geometry.h"
#include "super/super_arguments.hpp"
#include "super/super_clip_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// The name, the filter mode and the registration are all looked up from this one identifier, so
// they stay in step.
constexpr ToolkitFunction kFunction = ToolkitFunction::Finest;
const char *const kName = FunctionInfo(kFunction).name;

// Level 0 of one plane of the super frame: its pel·pel sub-planes follow
// one another from the plane's first row, each `paddedHeight` rows long.
struct SubPlaneLayout {
    // False when the pyramid lacks the plane; the output plane is then zeroed as a whole.
    bool present = false;
    int paddedWidth = 0;
    int paddedHeight = 0;
};

// State of one filter instance: mvfinestCreate fills it, the frame callback only reads it, and
// mvfinestFree releases it. super is an owned node reference, and vi describes the enlarged output
// rather than the super clip.
struct FinestData {
    VSNodeRef *super = nullptr;
    VSVideoInfo vi{};
    int pel = 1;
    SubPlaneLayout planes[3];
    MergeFunction merge = nullptr;
};

void VS_CC mvfinestInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const FinestData *d = static_cast<const FinestData *>(*instanceData);
    vsapi->setVideoInfo(&d->vi, 1, node);
}

// Zeroes what the merge did not cover: columns right of `columns` in the
// first `rows` rows, and every row below.
void ClearUncovered(uint8_t *plane, ptrdiff_t pitch, int planeWidth, int planeHeight, int columns, int rows) {
    // The clamps keep planeWidth - columns from going negative, which the cast to size_t would
    // turn into a huge length.
    columns = std::min(columns, planeWidth);
    rows = std::min(rows, planeHeight);
    for (int y = 0; y < rows; y++)
        std::memset(plane + y * pitch + 4 * ptrdiff_t(columns), 0, size_t(planeWidth - columns) * sizeof(float));
    for (int y = rows; y < planeHeight; y++) std::memset(plane + y * pitch, 0, size_t(planeWidth) * sizeof(float));
}

// Finds the sub-planes by address alone: with pel 2 and 100 padded rows they start at rows 0, 100,
// 200 and 300 of the source plane. This spacing must match the one MVPlane::Update uses.
void MergeSubPlanes(const FinestData &d, const SubPlaneLayout &plane, const uint8_t *src, ptrdiff_t srcPitch,
                    uint8_t *dst, ptrdiff_t dstPitch) {
    const uint8_t *subPlanes[MVPlane::kMaxSubPlanes];
    for (int k = 0; k < d.pel * d.pel; k++) subPlanes[k] = src + k * plane.paddedHeight * srcPitch;
    d.merge(dst, dstPitch, subPlanes, srcPitch, plane.paddedWidth, plane.paddedHeight);
}

// The host calls this first with arInitial, when only the super frame of the same number is
// requested, and again once that frame is ready, when the picture is built.
const VSFrameRef *VS_CC mvfinestGetFrame(int n, int activationReason, void **instanceData, void **,
                                         VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const FinestData *d = static_cast<const FinestData *>(*instanceData);
    if (activationReason == arInitial) {
        vsapi->requestFrameFilter(n, d->super, frameCtx);
        return nullptr;
    }
    if (activationReason != arAllFramesReady) return nullptr;

    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        FrameHandle src(vsapi->getFrameFilter(n, d->super, frameCtx), vsapi);
        // Passing src as the property source copies its frame properties to the new frame.
        FrameHandle dst(vsapi->newVideoFrame(d->vi.format, d->vi.width, d->vi.height, src.get(), core), vsapi);
        if (!src || !dst) throw FilterError("could not obtain the frames to build.");
        const int planes = d->vi.format->numPlanes;
        const uint8_t *srcp[3] = {};
        ptrdiff_t srcPitch[3] = {};
        uint8_t *dstp[3] = {};
        ptrdiff_t dstPitch[3] = {};
        for (int p = 0; p < planes; p++) {
            srcp[p] = vsapi->getReadPtr(src.get(), p);
            srcPitch[p] = vsapi->getStride(src.get(), p);
            dstp[p] = vsapi->getWritePtr(dst.writable(), p);
            dstPitch[p] = vsapi->getStride(dst.get(), p);
        }

        // At pel 1 the single sub-plane sits at the top of the super plane, so the output is a
        // plain copy of those rows; the output height cuts off the levels stored below. Rows are
        // copied one at a time because the strides of the two frames can differ.
        if (d->pel == 1) {
            for (int p = 0; p < planes; p++) {
                const size_t rowBytes = size_t(vsapi->getFrameWidth(dst.get(), p)) * sizeof(float);
                const int rows = vsapi->getFrameHeight(dst.get(), p);
                for (int y = 0; y < rows; y++) std::memcpy(dstp[p] + y * dstPitch[p], srcp[p] + y * srcPitch[p], rowBytes);
            }
            return dst.release();
        }

        for (int p = 0; p < planes; p++) {
            const SubPlaneLayout &plane = d->planes[p];
            // The memory of a new frame is not initialised. Extents of zero, kept for an absent
            // plane, make ClearUncovered wipe all of it; otherwise only the margin beyond the
            // merged area is cleared.
            int columns = 0;
            int rows = 0;
            if (plane.present) {
                MergeSubPlanes(*d, plane, srcp[p], srcPitch[p], dstp[p], dstPitch[p]);
                columns = d->pel * plane.paddedWidth;
                rows = d->pel * plane.paddedHeight;
            }
            ClearUncovered(dstp[p], dstPitch[p], vsapi->getFrameWidth(dst.get(), p),
                           vsapi->getFrameHeight(dst.get(), p), columns, rows);
        }
        return dst.release();
    });
}

// Gives back the node reference that mvfinestCreate moved into the data; deleting the struct alone
// would not free it.
void VS_CC mvfinestFree(void *instanceData, VSCore *, const VSAPI *vsapi) {
    FinestData *d = static_cast<FinestData *>(instanceData);
    vsapi->freeNode(d->super);
    delete d;
}

void VS_CC mvfinestCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        NodeHandle super = ReadClip(vsapi, in, "super");
        const VSVideoInfo *vi = super.videoInfo();
        if (!IsSinglePrecisionConstant(vi))
            throw FilterError("input clip must be single precision fp, with constant dimensions.");
        const SuperClipGeometry g = OpenSuperClip(super.get(), vsapi);

        auto d = std::make_unique<FinestData>();
        d->vi = *vi;
        // Computed in 64 bits so that the check below sees the true size. The height comes from
        // the geometry because the super clip's own height also holds the other sub-planes and
        // levels: 480 rows with a border of 16 at pel 2 give 2 · (480 + 32) = 1024.
        const int64_t width = int64_t(vi->width) * g.pel;
        const int64_t height = int64_t(g.pel) * (g.height + 2 * int64_t(g.vpad));
        // A row's byte count must fit 32 bits, so at four bytes per sample the width may reach
        // 536870911.
        if (width > std::numeric_limits<int32_t>::max() / int(sizeof(float)) ||
            height > std::numeric_limits<int32_t>::max())
            throw FilterError("the finest frame would be too large for 32-bit sizes.");
        d->vi.width = int(width);
        d->vi.height = int(height);
        d->pel = g.pel;
        // This pyramid is never bound to a frame; it only works out the padded plane sizes, chroma
        // included.
        const MVGroupOfFrames group(g);
        for (int p = 0; p < 3; p++)
            if (const MVPlane *plane = group.GetFrame(0).GetPlane(p))
                d->planes[p] = {true, plane->paddedWidth, plane->paddedHeight};
        // pel 1, 2 and 4 select entries 0, 1 and 2. Choosing the kernel here spares the frame
        // callback the CPU lookup.
        d->merge = MergeKernels(fh::kit::InstanceCpuLevel()).merge[Log2Of(g.pel)];

        // Released only after the steps that can throw: until here the handle frees the node on
        // failure, which FinestData, having no destructor, would not do.
        d->super = super.release();
        vsapi->createFilter(in, out, kName, mvfinestInit, mvfinestGetFrame, mvfinestFree,
                            FunctionInfo(kFunction).filterMode, 0, d.release(), core);
    });
}

} // namespace

void mvfinestRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(kFunction, kFinestDoc, mvfinestCreate, registerFunc, plugin);
}
