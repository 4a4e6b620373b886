// Compensate: rebuilds each frame from its reference frame along the
// vectors; with a multi-vector clip, one compensation per distance,
// interleaved around a centre clip.
#include "compensate/block_fetch.hpp"
#include "compensate/compositing_kernels.hpp"
#include "compensate/compositing_tables.hpp"
#include "compensate/overlap_windows.hpp"
#include "compensate/plane_copy.hpp"
#include "compensate/scaled_threshold.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "search/block_kernels.hpp"
#include "super/mv_group_of_frames.h"
#include "super/super_clip_reader.h"
#include "vectors/mv_clip_balls.hpp"
#include "vectors/mv_clip_dicks.hpp"
#include "vectors/mv_filter.hpp"
#include "vectors/vector_layout.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *kName = "Compensate";
constexpr double kPi = 3.141592653589793;

struct MVCompensateData {
    NodeHandle clip;
    const VSVideoInfo *vi = nullptr;
    const VSVideoInfo *superVi = nullptr;
    NodeHandle super;
    NodeHandle vectors;
    bool scBehavior = true;
    double thSAD = 0;
    bool fields = false;
    int time256 = 256;
    double thscd1 = 400, thscd2 = 130;
    bool tff = false;
    bool tffGiven = false;
    std::unique_ptr<MVClipDicks> description;
    std::unique_ptr<MVFilter> filter;
    SuperClipGeometry sp;
    ptrdiff_t accumulationPitch = 0;
    ptrdiff_t chromaAccumulationPitch = 0;
    std::unique_ptr<OverlapWindows> lumaWindows, chromaWindows;
    OverlapsFunction oversLuma = nullptr, oversChroma = nullptr;
    COPYFunction copyLuma = nullptr, copyChroma = nullptr;
    bool chroma = false;           // the super clip carries U and V
    bool chromaFromClip = false;   // the clip has chroma the super clip lacks
    int xs = 0, ys = 0;
};

int64_t ReferenceFrame(const MVCompensateData &d, int n) {
    return VectorReferenceFrame(n, d.description->deltaFrame, d.description->isBackward);
}

// Whether the reference super frame of output frame n is requested (and so
// may be fetched).
bool ReferenceRequested(const MVCompensateData &d, int64_t nref) {
    return nref >= 0 && nref < d.vi->numFrames;
}

// Level-0 content pixel (0, 0) of plane p of a super frame.
const uint8_t *SuperContent(const VSFrameRef *f, int p, const SuperClipGeometry &sp, const VSAPI *vsapi) {
    const int xr = p == 0 ? 1 : sp.xRatioUV, yr = p == 0 ? 1 : sp.yRatioUV;
    return vsapi->getReadPtr(f, p) + ptrdiff_t(sp.vpad / yr) * vsapi->getStride(f, p) + ptrdiff_t(sp.hpad / xr) * 4;
}

void CopyChromaFromClip(const MVCompensateData &d, int n, VSFrameRef *dst, VSFrameContext *frameCtx,
                        const VSAPI *vsapi) {
    FrameHandle c(vsapi->getFrameFilter(n, d.clip.get(), frameCtx), vsapi);
    for (int p = 1; p < 3; p++)
        CopyRows(vsapi->getWritePtr(dst, p), vsapi->getStride(dst, p), vsapi->getReadPtr(c.get(), p),
                 vsapi->getStride(c.get(), p), int64_t(vsapi->getFrameWidth(c.get(), p)) * 4,
                 vsapi->getFrameHeight(c.get(), p));
}

// The whole level-0 picture of a super frame into the output.
void CopyPicture(const MVCompensateData &d, const VSFrameRef *from, VSFrameRef *dst, const VSAPI *vsapi) {
    const int planes = d.chroma ? 3 : 1;
    for (int p = 0; p < planes; p++) {
        const int w = p == 0 ? d.vi->width : d.vi->width >> d.xs;
        const int h = p == 0 ? d.vi->height : d.vi->height >> d.ys;
        CopyRows(vsapi->getWritePtr(dst, p), vsapi->getStride(dst, p), SuperContent(from, p, d.sp, vsapi),
                 vsapi->getStride(from, p), int64_t(w) * 4, h);
    }
}

// Parity of frame k: from tff when given, else from _Field of super frame k.
bool FieldParity(const MVCompensateData &d, int64_t k, const VSFrameRef *f, const VSAPI *vsapi, bool &missing) {
    if (d.tffGiven) return d.tff != (k % 2 != 0);
    int error = 0;
    const int64_t field = vsapi->propGetInt(vsapi->getFramePropsRO(f), "_Field", 0, &error);
    if (error) missing = true;
    return field != 0;
}

struct PlaneTarget {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    std::vector<double> accumulation;
};

const VSFrameRef *Compose(const MVCompensateData &d, int n, FrameHandle &src, FrameHandle &dst,
                          const MVClipBalls &balls, int64_t nref, VSFrameContext *frameCtx, const VSAPI *vsapi) {
    FrameHandle ref(vsapi->getFrameFilter(int(nref), d.super.get(), frameCtx), vsapi);
    const SuperClipGeometry &sp = d.sp;
    const auto bind = [&](const VSFrameRef *f) {
        auto g = std::make_unique<MVGroupOfFrames>(sp.levels, sp.width, sp.height, sp.pel, sp.hpad, sp.vpad,
                                                   sp.modeYUV, sp.xRatioUV, sp.yRatioUV);
        g->Update(sp.modeYUV, vsapi->getReadPtr(f, 0), vsapi->getStride(f, 0),
                  d.chroma ? vsapi->getReadPtr(f, 1) : nullptr, d.chroma ? vsapi->getStride(f, 1) : 0,
                  d.chroma ? vsapi->getReadPtr(f, 2) : nullptr, d.chroma ? vsapi->getStride(f, 2) : 0);
        return g;
    };
    const auto refPyramid = bind(ref.get());
    const auto srcPyramid = bind(src.get());

    int shift = 0;
    const int pel = sp.pel;
    if (d.fields && pel >= 2 && (nref - n) % 2 != 0) {
        bool missing = false;
        const bool srcParity = FieldParity(d, n, src.get(), vsapi, missing);
        const bool refParity = FieldParity(d, nref, ref.get(), vsapi, missing);
        if (missing)
            throw FilterError("_Field property not found in input frame. Therefore, you must pass tff argument.");
        if (srcParity && !refParity) shift = pel / 2;
        if (!srcParity && refParity) shift = -pel / 2;
    }

    const MVClipDicks &v = *d.description;
    const int bw = v.blockSizeX, bh = v.blockSizeY, ox = v.overlapX, oy = v.overlapY;
    const bool overlap = ox != 0 || oy != 0;
    const int planes = d.chroma ? 3 : 1;
    const int wc = int(VectorCoveredWidth(v.header())), hc = int(VectorCoveredHeight(v.header()));
    const int xs = d.xs, ys = d.ys;

    PlaneTarget targets[3];
    for (int p = 0; p < planes; p++) {
        targets[p].dst = vsapi->getWritePtr(dst.writable(), p);
        targets[p].dstPitch = vsapi->getStride(dst.get(), p);
        if (overlap) {
            const ptrdiff_t pitch = p == 0 ? d.accumulationPitch : d.chromaAccumulationPitch;
            const int rows = p == 0 ? hc : hc >> ys;
            targets[p].accumulation.assign(size_t(pitch / 8) * rows, 0.0);
        }
    }

    const LevelVectors &finest = balls.level(0);
    for (int by = 0; by < finest.blocksY; by++) {
        for (int bx = 0; bx < finest.blocksX; bx++) {
            const BlockVector &b = finest.blocks[size_t(by) * finest.blocksX + bx];
            int64_t X = int64_t(b.x) * pel, Y = int64_t(b.y) * pel + shift;
            const MVGroupOfFrames *from = srcPyramid.get();
            if (b.vector.sad < d.thSAD) {
                X += int64_t(b.vector.x) * d.time256 / 256;
                Y += int64_t(b.vector.y) * d.time256 / 256;
                from = refPyramid.get();
            }
            const int window = OverlapWindowIndex(bx, by, finest.blocksX, finest.blocksY);
            for (int p = 0; p < planes; p++) {
                const MVPlane &plane = *from->GetFrame(0).GetPlane(p);
                const int sx = p == 0 ? 0 : xs, sy = p == 0 ? 0 : ys;
                const int pbw = bw >> sx, pbh = bh >> sy;
                const uint8_t *block = ClampedPelPointer(plane, X >> sx, Y >> sy, pbw, pbh);
                PlaneTarget &t = targets[p];
                if (!overlap) {
                    uint8_t *out = t.dst + ptrdiff_t(by) * pbh * t.dstPitch + ptrdiff_t((bx * bw) >> sx) * 4;
                    (p == 0 ? d.copyLuma : d.copyChroma)(out, t.dstPitch, block, plane.pitch);
                } else {
                    const ptrdiff_t pitch = p == 0 ? d.accumulationPitch : d.chromaAccumulationPitch;
                    uint8_t *acc = reinterpret_cast<uint8_t *>(t.accumulation.data()) +
                                   ptrdiff_t(by) * ((bh - oy) >> sy) * pitch +
                                   ptrdiff_t((bx * (bw - ox)) >> sx) * 8;
                    const OverlapWindows &w = p == 0 ? *d.lumaWindows : *d.chromaWindows;
                    (p == 0 ? d.oversLuma : d.oversChroma)(acc, pitch, block, plane.pitch, w.window(window), pbw);
                }
            }
        }
    }
    if (overlap)
        for (int p = 0; p < planes; p++) {
            const int sx = p == 0 ? 0 : xs, sy = p == 0 ? 0 : ys;
            ToPixels(targets[p].dst, targets[p].dstPitch,
                     reinterpret_cast<const uint8_t *>(targets[p].accumulation.data()),
                     p == 0 ? d.accumulationPitch : d.chromaAccumulationPitch, wc >> sx, hc >> sy);
        }

    // Edges no block covers come from the frame scbehavior selects.
    const VSFrameRef *edges = d.scBehavior ? src.get() : ref.get();
    for (int p = 0; p < planes; p++) {
        const int sx = p == 0 ? 0 : xs, sy = p == 0 ? 0 : ys;
        const int width = d.vi->width >> sx;
        const uint8_t *picture = SuperContent(edges, p, sp, vsapi);
        const ptrdiff_t pitch = vsapi->getStride(edges, p);
        PlaneTarget &t = targets[p];
        if (wc < d.vi->width)
            CopyRows(t.dst + ptrdiff_t(wc >> sx) * 4, t.dstPitch, picture + ptrdiff_t(wc >> sx) * 4, pitch,
                     int64_t((d.vi->width - wc) >> sx) * 4, hc >> sy);
        if (hc < d.vi->height)
            CopyRows(t.dst + ptrdiff_t(hc >> sy) * t.dstPitch, t.dstPitch, picture + ptrdiff_t(hc >> sy) * pitch,
                     pitch, int64_t(width) * 4, (d.vi->height - hc) >> sy);
    }
    if (d.chromaFromClip) CopyChromaFromClip(d, n, dst.writable(), frameCtx, vsapi);
    return dst.release();
}

void VS_CC mvcompensateInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVCompensateData *>(*instanceData);
    vsapi->setVideoInfo(d->vi, 1, node);
}

const VSFrameRef *VS_CC mvcompensateGetFrame(int n, int activationReason, void **instanceData, void **,
                                             VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVCompensateData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const int64_t nref = ReferenceFrame(*d, n);
        const bool refRequested = ReferenceRequested(*d, nref);
        if (activationReason == arInitial) {
            vsapi->requestFrameFilter(n, d->vectors.get(), frameCtx);
            if (refRequested && nref < n) {
                vsapi->requestFrameFilter(int(nref), d->super.get(), frameCtx);
                vsapi->requestFrameFilter(n, d->super.get(), frameCtx);
            } else {
                vsapi->requestFrameFilter(n, d->super.get(), frameCtx);
                if (refRequested && nref > n) vsapi->requestFrameFilter(int(nref), d->super.get(), frameCtx);
            }
            if (d->chromaFromClip) vsapi->requestFrameFilter(n, d->clip.get(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;

        FrameHandle src(vsapi->getFrameFilter(n, d->super.get(), frameCtx), vsapi);
        FrameHandle dst(vsapi->newVideoFrame(d->vi->format, d->vi->width, d->vi->height, src.get(), core), vsapi);
        MVClipBalls balls(d->description.get(), vsapi);
        {
            FrameHandle vectors(vsapi->getFrameFilter(n, d->vectors.get(), frameCtx), vsapi);
            balls.Update(vectors.get());
        }
        // A reference frame that lies outside the clip has nothing to give:
        // the frame is treated as a scene change.
        if (balls.isSceneChange() || !refRequested) {
            FrameHandle from;
            if (!d->scBehavior && refRequested)
                from = FrameHandle(vsapi->getFrameFilter(int(nref), d->super.get(), frameCtx), vsapi);
            CopyPicture(*d, from ? from.get() : src.get(), dst.writable(), vsapi);
            if (d->chromaFromClip) CopyChromaFromClip(*d, n, dst.writable(), frameCtx, vsapi);
            return dst.release();
        }
        return Compose(*d, n, src, dst, balls, nref, frameCtx, vsapi);
    });
}

void VS_CC mvcompensateFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVCompensateData *>(instanceData);
}

// One instance from an argument map; throws FilterError.
std::unique_ptr<MVCompensateData> CreateCompensate(const VSMap *in, const VSAPI *vsapi) {
    auto d = std::make_unique<MVCompensateData>();
    d->scBehavior = ReadBool(vsapi, in, "scbehavior", true);
    const double thsad = ReadFloat(vsapi, in, "thsad", 10000);
    d->fields = ReadBool(vsapi, in, "fields", false);
    const double time = ReadFloat(vsapi, in, "time", 100);
    d->thscd1 = ReadFloat(vsapi, in, "thscd1", 400);
    d->thscd2 = ReadFloat(vsapi, in, "thscd2", 130);
    const std::optional<int32_t> tff = ReadOptionalInt(vsapi, in, "tff");
    d->tffGiven = tff.has_value();
    d->tff = tff.value_or(0) != 0;
    if (!(time >= 0 && time <= 100)) throw FilterError("time must be between 0.0 and 100.0 (inclusive).");

    d->super = ReadClip(vsapi, in, "super");
    if (!IsSinglePrecisionConstant(d->super.videoInfo()))
        throw FilterError("input clip must be single precision fp, with constant dimensions.");
    d->sp = OpenSuperClip(d->super.get(), vsapi, "trv.Super");
    d->vectors = ReadClip(vsapi, in, "vectors");
    d->description = std::make_unique<MVClipDicks>(d->vectors.get(), d->thscd1, d->thscd2, vsapi);
    d->filter = std::make_unique<MVFilter>(d->vectors.get(), kName, vsapi);
    const MVClipDicks &v = *d->description;
    if (d->fields && v.pel < 2) throw FilterError("fields option requires pel > 1.");
    d->thSAD = ScaledSadThreshold(v, thsad, d->thscd1);

    d->clip = ReadClip(vsapi, in, "clip");
    d->vi = d->clip.videoInfo();
    d->superVi = d->super.videoInfo();
    const SuperClipGeometry &sp = d->sp;
    if (v.height != sp.height || d->vi->height != sp.height || v.width != sp.width || v.width != d->vi->width)
        throw FilterError("wrong source or super clip frame size.");
    if (!IsSinglePrecisionConstant(d->vi))
        throw FilterError("input clip must be single precision fp, with constant dimensions.");
    const VSFormat &f = *d->vi->format;
    if (f.colorFamily != d->superVi->format->colorFamily || f.subSamplingW != d->superVi->format->subSamplingW ||
        f.subSamplingH != d->superVi->format->subSamplingH)
        throw FilterError("the super clip's format does not match the clip's.");
    if (v.pel != sp.pel || v.hPadding != sp.hpad || v.vPadding != sp.vpad || v.xRatioUV != sp.xRatioUV ||
        v.yRatioUV != sp.yRatioUV)
        throw FilterError("vectors were not searched on this super clip (pel, padding or subsampling differ).");
    if (d->superVi->numFrames < d->vi->numFrames) throw FilterError("the super clip has fewer frames than the clip.");
    if (d->vectors.videoInfo()->numFrames < d->vi->numFrames)
        throw FilterError("the vector clip has fewer frames than the clip.");

    d->xs = f.subSamplingW;
    d->ys = f.subSamplingH;
    d->chroma = sp.modeYUV == 7;
    d->chromaFromClip = !d->chroma && f.numPlanes == 3;
    d->accumulationPitch = ptrdiff_t((v.width + 15) / 16) * 128;
    d->chromaAccumulationPitch = ptrdiff_t((v.width / v.xRatioUV + 15) / 16) * 128;
    const int bw = v.blockSizeX, bh = v.blockSizeY;
    if (v.overlapX != 0 || v.overlapY != 0) {
        d->lumaWindows = std::make_unique<OverlapWindows>(bw, bh, v.overlapX, v.overlapY);
        if (d->chroma)
            d->chromaWindows = std::make_unique<OverlapWindows>(bw / v.xRatioUV, bh / v.yRatioUV,
                                                                v.overlapX / v.xRatioUV, v.overlapY / v.yRatioUV);
    }
    d->time256 = int(time * 256 / 100);

    const CompositingTables &tables = compositingTables();
    d->oversLuma = FindOverlaps(tables, bw, bh);
    d->copyLuma = CopyKernel(bw, bh);
    d->oversChroma = FindOverlaps(tables, bw / v.xRatioUV, bh / v.yRatioUV);
    d->copyChroma = CopyKernel(bw / v.xRatioUV, bh / v.yRatioUV);
    if (!d->oversLuma || !d->copyLuma) throw MVException("Invalid motion vector clip.");
    if (d->chroma && (!d->oversChroma || !d->copyChroma))
        throw FilterError("block size " + std::to_string(bw) + "x" + std::to_string(bh) +
                          " is not supported with subsampled chroma.");
    return d;
}

// Creates one instance on `args` and returns its clip (the node put under
// "clip" of a scratch map).
Clip CreateInstance(const VSMap *args, VSCore *core, const VSAPI *vsapi) {
    auto d = CreateCompensate(args, vsapi);
    MapHandle result(vsapi->createMap(), vsapi);
    vsapi->createFilter(args, result.get(), kName, mvcompensateInit, mvcompensateGetFrame, mvcompensateFree,
                        FunctionInfo(ToolkitFunction::Compensate).filterMode, 0, d.release(), core);
    if (const char *error = vsapi->getError(result.get())) throw std::runtime_error(error);
    return Clip(vsapi->propGetNode(result.get(), "clip", 0, nullptr));
}

// The argument map of the instance for multi-vector offset k.
void CopyArguments(const VSMap *in, VSMap *args, const VSAPI *vsapi) {
    for (int i = 0; i < vsapi->propNumKeys(in); i++) {
        const char *key = vsapi->propGetKey(in, i);
        const char type = vsapi->propGetType(in, key);
        for (int j = 0; j < vsapi->propNumElements(in, key); j++) {
            if (type == ptInt) vsapi->propSetInt(args, key, vsapi->propGetInt(in, key, j, nullptr), paAppend);
            if (type == ptFloat) vsapi->propSetFloat(args, key, vsapi->propGetFloat(in, key, j, nullptr), paAppend);
            if (type == ptNode) {
                NodeHandle node(vsapi->propGetNode(in, key, j, nullptr), vsapi);
                vsapi->propSetNode(args, key, node.get(), paAppend);
            }
        }
    }
}

void VS_CC mvcompensateCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        Clip clip = ReadonlyItem(in, "clip");
        Clip vectors = ReadonlyItem(in, "vectors");
        int error = 0;
        VSNodeRef *cnode = vsapi->propGetNode(in, "cclip", 0, &error);
        Clip cclip(error ? vsapi->cloneNodeRef(clip.node()) : cnode);
        const double thsad = ReadFloat(vsapi, in, "thsad", 10000);
        const double thsad2 = ReadFloat(vsapi, in, "thsad2", thsad);
        if (clip.vi.numFrames <= 0) throw FilterError("the input clip must have a known length.");

        if (vectors.vi.numFrames == clip.vi.numFrames) {
            auto d = CreateCompensate(in, vsapi);
            vsapi->createFilter(in, out, kName, mvcompensateInit, mvcompensateGetFrame, mvcompensateFree,
                                FunctionInfo(ToolkitFunction::Compensate).filterMode, 0, d.release(), core);
            return;
        }

        const int groups = vectors.vi.numFrames / clip.vi.numFrames;
        const int radius = groups / 2;
        const int cycle = 2 * radius;
        VaporPlugin stdPlugin = VaporCore(core)["std"];
        ClipList list;
        const auto compensation = [&](int k) {
            const int distance = k < radius ? radius - 1 - k : k - radius;
            const double t = radius == 1 ? thsad
                                         : thsad + (thsad2 - thsad) *
                                                       ((1 - std::cos(distance * kPi / (radius - 1))) * 0.5);
            Clip single = stdPlugin["SelectEvery"]("clip", vectors, "cycle", int32_t(cycle), "offsets", int64_t(k));
            MapHandle args(vsapi->createMap(), vsapi);
            CopyArguments(in, args.get(), vsapi);
            vsapi->propSetNode(args.get(), "vectors", single.node(), paReplace);
            vsapi->propSetFloat(args.get(), "thsad", t, paReplace);
            list.emplace_back(CreateInstance(args.get(), core, vsapi));
        };
        for (int k = 0; k < radius; k++) compensation(k);
        list.push_back(std::move(cclip));
        for (int k = radius; k < cycle; k++) compensation(k);
        Clip result = stdPlugin["Interleave"]("clips", list);
        vsapi->propSetNode(out, "clip", result.node(), paAppend);
    });
}

} // namespace

void mvcompensateRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::Compensate, mvcompensateCreate, registerFunc, plugin);
}
