// Degrain: motion-compensated temporal denoising with a multi-vector clip.
#include "compensate/block_fetch.hpp"
#include "compensate/compositing_kernels.hpp"
#include "compensate/compositing_tables.hpp"
#include "compensate/degrain_weights.hpp"
#include "compensate/overlap_windows.hpp"
#include "compensate/plane_copy.hpp"
#include "compensate/scaled_threshold.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "super/mv_group_of_frames.h"
#include "super/super_clip_reader.h"
#include "vectors/mv_clip_balls.hpp"
#include "vectors/mv_clip_dicks.hpp"
#include "vectors/mv_filter.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kName = "Degrain";
constexpr double kPi = 3.141592653589793;

struct PlaneGeometry {
    int width = 0, height = 0;
    int overlapX = 0, overlapY = 0;
    int blockWidth = 0, blockHeight = 0;
    int coveredWidth = 0, coveredHeight = 0;
};

struct MVDegrainData {
    Clip clip;
    Clip super;
    std::vector<Clip> vectors;  // reference order: backward 1, forward 1, backward 2, ...
    int radius = 0;
    std::vector<std::array<double, 3>> thresholds;
    int planeMask = 7;
    std::array<double, 3> limit{};
    double thscd1 = 400, thscd2 = 130;
    std::vector<std::unique_ptr<MVClipDicks>> descriptions;
    std::unique_ptr<MVFilter> filter;
    SuperClipGeometry superParams;
    ptrdiff_t accumulationPitch = 0;
    std::array<OverlapsFunction, 3> overs{};
    std::array<DegrainFunction, 3> degs{};
    std::array<bool, 3> processed{};
    int planeCount = 1;
    int shiftW = 0, shiftH = 0;
    int bindMask = 7;  // planes of the reference pyramids
    std::array<PlaneGeometry, 3> geometry{};
    std::unique_ptr<OverlapWindows> lumaWindows, chromaWindows;
    bool overlap = false;

    MVDegrainData(Clip &&c, Clip &&s) : clip(std::move(c)), super(std::move(s)) {}

    const OverlapWindows *windows(int plane) const { return plane == 0 ? lumaWindows.get() : chromaWindows.get(); }
};

// Per-plane values of an array argument: element p, the last element for
// planes past the end; an empty array counts as absent.
std::optional<std::array<double, 3>> ReadPlaneArray(const VSAPI *vsapi, const VSMap *in, const char *key) {
    const int count = vsapi->propNumElements(in, key);
    if (count <= 0) return std::nullopt;
    std::array<double, 3> v{};
    for (int p = 0; p < 3; p++) v[p] = p < count ? vsapi->propGetFloat(in, key, p, nullptr) : v[p - 1];
    return v;
}

// Super frames asked for by output frame n, in request order, without
// repeats; the fetch step uses the same list so it never takes a frame
// that was not requested.
std::vector<int> RequestedSuperFrames(const MVDegrainData &d, int n) {
    std::vector<int> frames;
    const int64_t superFrames = d.super.vi.numFrames;
    const int64_t clipFrames = d.clip.vi.numFrames;
    const auto add = [&](int64_t f) {
        if (std::find(frames.begin(), frames.end(), int(f)) == frames.end()) frames.push_back(int(f));
    };
    for (int i = 0; i < d.radius; i++) {
        const int64_t f = int64_t(n) - d.descriptions[2 * i + 1]->deltaFrame;
        if (f >= 0 && f < superFrames) add(f);
    }
    for (int i = 0; i < d.radius; i++) {
        const int64_t f = int64_t(n) + d.descriptions[2 * i]->deltaFrame;
        if (f >= 0 && f < superFrames && (f < clipFrames || clipFrames == 0)) add(f);
    }
    return frames;
}

bool VectorFrameRequested(const MVDegrainData &d, int k, int n) { return n >= 0 && n < d.vectors[k].vi.numFrames; }

// One usable reference of the current frame: its super frame and pyramid.
struct Reference {
    FrameHandle frame;
    std::unique_ptr<MVGroupOfFrames> pyramid;
    std::unique_ptr<MVClipBalls> vectors;
};

void DegrainPlane(const MVDegrainData &d, int p, const std::vector<Reference> &refs, const uint8_t *src,
                  ptrdiff_t srcPitch, uint8_t *dst, ptrdiff_t dstPitch, int pelShift) {
    const PlaneGeometry &g = d.geometry[p];
    const int count = 2 * d.radius;
    const int stepX = d.overlap ? g.blockWidth - g.overlapX : g.blockWidth;
    const int stepY = d.overlap ? g.blockHeight - g.overlapY : g.blockHeight;
    const int shiftX = p == 0 ? 0 : d.shiftW;
    const int shiftY = p == 0 ? 0 : d.shiftH;
    const MVClipDicks &first = *d.descriptions[0];
    const int blocksX = first.blockCountX, blocksY = first.blockCountY;

    std::vector<const MVPlane *> planes(count, nullptr);
    for (int k = 0; k < count; k++)
        if (refs[k].pyramid) planes[k] = refs[k].pyramid->GetFrame(0).GetPlane(p);
    std::vector<const uint8_t *> pointers(count);
    std::vector<ptrdiff_t> pitches(count);
    std::vector<double> weights(count);

    const OverlapWindows *windows = d.windows(p);
    std::vector<double> accumulation;
    std::vector<float> work;
    if (d.overlap) {
        accumulation.assign(size_t(d.accumulationPitch / 8) * d.geometry[0].coveredHeight, 0.0);
        work.resize(size_t(d.geometry[0].blockWidth) * g.blockHeight);
    }
    const ptrdiff_t workPitch = ptrdiff_t(d.geometry[0].blockWidth) * 4;
    uint8_t *acc = reinterpret_cast<uint8_t *>(accumulation.data());

    for (int by = 0; by < blocksY; by++) {
        for (int bx = 0; bx < blocksX; bx++) {
            const int blockIndex = by * blocksX + bx;
            const uint8_t *srcBlock = src + ptrdiff_t(by) * stepY * srcPitch + ptrdiff_t(bx) * stepX * 4;
            for (int k = 0; k < count; k++) {
                if (!planes[k]) {
                    pointers[k] = srcBlock;
                    pitches[k] = srcPitch;
                    weights[k] = 0.0;
                    continue;
                }
                const BlockVector &b = refs[k].vectors->block(0, blockIndex);
                int64_t x = (int64_t(b.x) << pelShift) + b.vector.x;
                int64_t y = (int64_t(b.y) << pelShift) + b.vector.y;
                x >>= shiftX;
                y >>= shiftY;
                pointers[k] = ClampedPelPointer(*planes[k], x, y, g.blockWidth, g.blockHeight);
                pitches[k] = planes[k]->pitch;
                weights[k] = DegrainWeight(d.thresholds[k][p], b.vector.sad);
            }
            const double srcWeight = NormaliseDegrainWeights(weights.data(), count);
            if (!d.overlap) {
                d.degs[p](d.radius, dst + ptrdiff_t(by) * stepY * dstPitch + ptrdiff_t(bx) * stepX * 4, dstPitch,
                          srcBlock, srcPitch, pointers.data(), pitches.data(), srcWeight, weights.data());
            } else {
                uint8_t *w = reinterpret_cast<uint8_t *>(work.data());
                d.degs[p](d.radius, w, workPitch, srcBlock, srcPitch, pointers.data(), pitches.data(), srcWeight,
                          weights.data());
                d.overs[p](acc + ptrdiff_t(by) * stepY * d.accumulationPitch + ptrdiff_t(bx) * stepX * 8,
                           d.accumulationPitch, w, workPitch,
                           windows->window(OverlapWindowIndex(bx, by, blocksX, blocksY)), g.blockWidth);
            }
        }
        if (!d.overlap && g.coveredWidth < g.width) {
            const ptrdiff_t offset = ptrdiff_t(g.coveredWidth) * 4;
            CopyRows(dst + ptrdiff_t(by) * stepY * dstPitch + offset, dstPitch,
                     src + ptrdiff_t(by) * stepY * srcPitch + offset, srcPitch, int64_t(g.width - g.coveredWidth) * 4,
                     g.blockHeight);
        }
    }
    if (d.overlap) {
        ToPixels(dst, dstPitch, acc, d.accumulationPitch, g.coveredWidth, g.coveredHeight);
        if (g.coveredWidth < g.width)
            CopyRows(dst + ptrdiff_t(g.coveredWidth) * 4, dstPitch, src + ptrdiff_t(g.coveredWidth) * 4, srcPitch,
                     int64_t(g.width - g.coveredWidth) * 4, g.coveredHeight);
    }
    if (g.coveredHeight < g.height)
        CopyRows(dst + ptrdiff_t(g.coveredHeight) * dstPitch, dstPitch, src + ptrdiff_t(g.coveredHeight) * srcPitch,
                 srcPitch, int64_t(g.width) * 4, g.height - g.coveredHeight);
    if (d.limit[p] <= DBL_MAX) LimitChanges_C(dst, dstPitch, src, srcPitch, g.width, g.height, d.limit[p]);
}

void VS_CC mvdegrainInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVDegrainData *>(*instanceData);
    vsapi->setVideoInfo(&d->clip.vi, 1, node);
}

const VSFrameRef *VS_CC mvdegrainGetFrame(int n, int activationReason, void **instanceData, void **,
                                          VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVDegrainData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const int count = 2 * d->radius;
        if (activationReason == arInitial) {
            for (int k = 0; k < count; k++)
                if (VectorFrameRequested(*d, k, n)) vsapi->requestFrameFilter(n, d->vectors[k].node(), frameCtx);
            for (int f : RequestedSuperFrames(*d, n)) vsapi->requestFrameFilter(f, d->super.node(), frameCtx);
            if (n >= 0 && n < d->clip.vi.numFrames) vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;

        FrameHandle src(vsapi->getFrameFilter(n, d->clip.node(), frameCtx), vsapi);
        const VSFormat *format = d->clip.vi.format;
        FrameHandle dst(vsapi->newVideoFrame(format, d->clip.vi.width, d->clip.vi.height, src.get(), core), vsapi);

        const std::vector<int> superFrames = RequestedSuperFrames(*d, n);
        const SuperClipGeometry &sp = d->superParams;
        std::vector<Reference> refs(count);
        for (int k = 0; k < count; k++) {
            if (!VectorFrameRequested(*d, k, n)) continue;
            const MVClipDicks &desc = *d->descriptions[k];
            auto balls = std::make_unique<MVClipBalls>(&desc, vsapi);
            {
                FrameHandle vectors(vsapi->getFrameFilter(n, d->vectors[k].node(), frameCtx), vsapi);
                balls->Update(vectors.get());
            }
            if (balls->isSceneChange()) continue;
            const int64_t refFrame = desc.isBackward ? int64_t(n) + desc.deltaFrame : int64_t(n) - desc.deltaFrame;
            if (std::find(superFrames.begin(), superFrames.end(), refFrame) == superFrames.end()) continue;
            Reference &r = refs[k];
            r.frame = FrameHandle(vsapi->getFrameFilter(int(refFrame), d->super.node(), frameCtx), vsapi);
            r.pyramid = std::make_unique<MVGroupOfFrames>(sp.levels, sp.width, sp.height, sp.pel, sp.hpad, sp.vpad,
                                                          sp.modeYUV, sp.xRatioUV, sp.yRatioUV);
            const VSFrameRef *f = r.frame.get();
            const bool chroma = sp.modeYUV == 7;
            r.pyramid->Update(d->bindMask, vsapi->getReadPtr(f, 0), vsapi->getStride(f, 0),
                              chroma ? vsapi->getReadPtr(f, 1) : nullptr, chroma ? vsapi->getStride(f, 1) : 0,
                              chroma ? vsapi->getReadPtr(f, 2) : nullptr, chroma ? vsapi->getStride(f, 2) : 0);
            r.vectors = std::move(balls);
        }

        const int pelShift = sp.pel == 4 ? 2 : sp.pel == 2 ? 1 : 0;
        for (int p = 0; p < d->planeCount; p++) {
            const uint8_t *s = vsapi->getReadPtr(src.get(), p);
            const ptrdiff_t sPitch = vsapi->getStride(src.get(), p);
            uint8_t *o = vsapi->getWritePtr(dst.writable(), p);
            const ptrdiff_t oPitch = vsapi->getStride(dst.get(), p);
            if (!d->processed[p]) {
                CopyRows(o, oPitch, s, sPitch, int64_t(vsapi->getFrameWidth(src.get(), p)) * 4,
                         vsapi->getFrameHeight(src.get(), p));
                continue;
            }
            DegrainPlane(*d, p, refs, s, sPitch, o, oPitch, pelShift);
        }
        return dst.release();
    });
}

void VS_CC mvdegrainFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVDegrainData *>(instanceData);
}

// The per-distance threshold: thsad at distance 1, thsad2 at distance r,
// a raised cosine between.
double DistanceThreshold(double thsad, double thsad2, int i, int radius) {
    if (radius == 1) return thsad;
    return thsad + (thsad2 - thsad) * ((1 - std::cos(i * kPi / (radius - 1))) * 0.5);
}

void CheckSameSource(const MVClipDicks &v, const SuperClipGeometry &sp, const VSVideoInfo &clip,
                     const VSVideoInfo &super) {
    if (clip.format->colorFamily != super.format->colorFamily ||
        clip.format->subSamplingW != super.format->subSamplingW ||
        clip.format->subSamplingH != super.format->subSamplingH)
        throw FilterError("the super clip's format does not match the clip's.");
    if (v.pel != sp.pel || v.hPadding != sp.hpad || v.vPadding != sp.vpad || v.xRatioUV != sp.xRatioUV ||
        v.yRatioUV != sp.yRatioUV)
        throw FilterError("mvmulti was not searched on this super clip (pel, padding or subsampling differ).");
}

void VS_CC mvdegrainCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        Clip mvmulti = ReadonlyItem(in, "mvmulti");
        auto d = std::make_unique<MVDegrainData>(Clip(ReadonlyItem(in, "clip")), Clip(ReadonlyItem(in, "super")));
        const VSVideoInfo &vi = d->clip.vi;
        if (vi.numFrames <= 0) throw FilterError("the input clip must have a known length.");
        const int groups = mvmulti.vi.numFrames / vi.numFrames;
        d->radius = groups / 2;

        const std::array<double, 3> thsad = ReadPlaneArray(vsapi, in, "thsad").value_or(std::array{400.0, 400.0, 400.0});
        const auto limit = ReadPlaneArray(vsapi, in, "limit");
        if (limit)
            for (double l : *limit)
                if (!(l >= 0)) throw FilterError("limit cannot be negative.");
        d->limit = limit.value_or(std::array{HUGE_VAL, HUGE_VAL, HUGE_VAL});
        const std::array<double, 3> thsad2 = ReadPlaneArray(vsapi, in, "thsad2").value_or(thsad);

        const int plane = ReadInt(vsapi, in, "plane", 4);
        d->thscd1 = ReadFloat(vsapi, in, "thscd1", 400);
        d->thscd2 = ReadFloat(vsapi, in, "thscd2", 130);
        if (plane < 0 || plane > 4) throw FilterError("plane must be between 0 and 4 (inclusive).");
        static constexpr int kPlaneMasks[5] = {1, 2, 4, 6, 7};
        d->planeMask = kPlaneMasks[plane];

        if (!IsSinglePrecisionConstant(&d->super.vi))
            throw FilterError("input clip must be single precision fp, with constant dimensions.");
        d->superParams = OpenSuperClip(d->super.node(), vsapi, "trvf.Super");
        const SuperClipGeometry &sp = d->superParams;

        if (d->radius < 1) throw FilterError("mvmulti must come from Analyze with a radius of at least 1.");
        const int cycle = 2 * d->radius;
        VaporPlugin stdPlugin = VaporCore(core)["std"];
        d->vectors.reserve(cycle);
        d->thresholds.resize(cycle);
        for (int i = 0; i < d->radius; i++) {
            d->vectors.push_back(stdPlugin["SelectEvery"]("clip", mvmulti, "cycle", int32_t(cycle), "offsets",
                                                          int64_t(d->radius - 1 - i)));
            d->vectors.push_back(stdPlugin["SelectEvery"]("clip", mvmulti, "cycle", int32_t(cycle), "offsets",
                                                          int64_t(d->radius + i)));
            for (int p = 0; p < 3; p++)
                d->thresholds[2 * i][p] = d->thresholds[2 * i + 1][p] =
                    DistanceThreshold(thsad[p], thsad2[p], i, d->radius);
        }
        for (int k = 0; k < cycle; k++)
            d->descriptions.push_back(
                std::make_unique<MVClipDicks>(d->vectors[k].node(), d->thscd1, d->thscd2, vsapi));
        d->filter = std::make_unique<MVFilter>(d->vectors[1].node(), kName, vsapi);
        for (int k = 0; k < cycle; k++) d->filter->CheckSimilarity(*d->descriptions[k], "mvmulti");

        const MVClipDicks &first = *d->descriptions[0];
        for (auto &t : d->thresholds) {
            t[0] = ScaledSadThreshold(first, t[0], d->thscd1);
            t[1] = ScaledSadThreshold(first, t[1], d->thscd1);
            t[2] = t[1];
        }

        if (first.height != sp.height || first.height != vi.height || first.width != sp.width ||
            first.width != vi.width)
            throw FilterError("wrong source or super clip frame size.");
        if (!IsSinglePrecisionConstant(&vi) || vi.format->bitsPerSample != 32)
            throw FilterError("input clip must be single precision fp, with constant dimensions.");
        CheckSameSource(first, sp, vi, d->super.vi);

        const VSFormat &f = *vi.format;
        d->planeCount = f.numPlanes;
        d->shiftW = f.subSamplingW;
        d->shiftH = f.subSamplingH;
        const bool rgb = f.colorFamily == cmRGB;
        if (rgb && sp.modeYUV != 7) throw FilterError("an RGB clip needs a super clip with all three planes.");
        d->bindMask = rgb ? 7 : d->planeMask;
        d->processed[0] = rgb || (d->planeMask & 1);
        for (int p = 1; p < 3; p++)
            d->processed[p] = p < f.numPlanes && (rgb || ((d->planeMask & (1 << p)) && (sp.modeYUV & (1 << p))));

        const int bw = first.blockSizeX, bh = first.blockSizeY;
        d->accumulationPitch = ptrdiff_t((vi.width + 15) / 16) * 128;
        for (int p = 0; p < 3; p++) {
            const int sw = p == 0 ? 0 : d->shiftW, sh = p == 0 ? 0 : d->shiftH;
            PlaneGeometry &g = d->geometry[p];
            g.width = vi.width >> sw;
            g.height = vi.height >> sh;
            g.overlapX = first.overlapX >> sw;
            g.overlapY = first.overlapY >> sh;
            g.blockWidth = bw >> sw;
            g.blockHeight = bh >> sh;
            g.coveredWidth = int(VectorCoveredWidth(first.header())) >> sw;
            g.coveredHeight = int(VectorCoveredHeight(first.header())) >> sh;
        }
        d->overlap = first.overlapX != 0 || first.overlapY != 0;
        if (d->overlap) {
            d->lumaWindows = std::make_unique<OverlapWindows>(bw, bh, first.overlapX, first.overlapY);
            if (f.colorFamily != cmGray)
                d->chromaWindows = std::make_unique<OverlapWindows>(
                    bw >> d->shiftW, bh >> d->shiftH, first.overlapX >> d->shiftW, first.overlapY >> d->shiftH);
        }

        const CompositingTables &tables = compositingTables();
        for (int p = 0; p < 3; p++) {
            const int w = p == 0 ? bw : bw / first.xRatioUV, h = p == 0 ? bh : bh / first.yRatioUV;
            d->overs[p] = FindOverlaps(tables, w, h);
            d->degs[p] = FindDegrain(tables, w, h);
            if (d->processed[p] && (!d->overs[p] || !d->degs[p]))
                throw FilterError("block size " + std::to_string(bw) + "x" + std::to_string(bh) +
                                  " is not supported with subsampled chroma.");
        }

        vsapi->createFilter(in, out, kName, mvdegrainInit, mvdegrainGetFrame, mvdegrainFree,
                            FunctionInfo(ToolkitFunction::Degrain).filterMode, 0, d.get(), core);
        d.release();
    });
}

} // namespace

void mvdegrainRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::Degrain, mvdegrainCreate, registerFunc, plugin);
}
