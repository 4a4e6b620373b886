// Degrain: motion-compensated temporal denoising with a multi-vector clip.
#include "compensate/block_fetch.hpp"
#include "compensate/compositing_kernels.hpp"
#include "compensate/compositing_tables.hpp"
#include "compensate/degrain_arguments.hpp"
#include "compensate/degrain_weights.hpp"
#include "compensate/overlap_windows.hpp"
#include "compensate/plane_copy.hpp"
#include "compensate/scaled_threshold.hpp"
#include "compensate/unusable_references.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/instance_pool.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "super/mv_group_of_frames.h"
#include "super/super_clip_reader.h"
#include "vectors/vector_input.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kName = "Degrain";

// One usable reference of the current frame: its super frame and pyramid.
struct Reference {
    FrameHandle frame;
    std::unique_ptr<MVGroupOfFrames> pyramid;
};

// What one frame request works in, sized at creation and kept for the next
// request: with overlap the accumulation of one band of block rows (sized
// for luma, reused by each plane) followed by one luma block of work
// samples; per reference its frame and, for the block at hand, its plane,
// block, pitch and weight.
struct DegrainWork {
    std::vector<double> scratch;
    std::vector<Reference> refs;
    std::vector<const MVPlane *> planes;
    std::vector<const BlockVector *> vectors;  // per reference, its finest level's blocks
    std::vector<double> thresholds;  // per reference, of the plane at hand
    std::vector<const uint8_t *> pointers;
    std::vector<ptrdiff_t> pitches;
    std::vector<double> weights;
};

struct MVDegrainData {
    Clip clip;
    std::optional<VectorInput> input;  // entries in reference order: backward 1, forward 1, backward 2, ...
    int radius = 0;
    std::vector<std::array<double, 3>> thresholds;
    int planeMask = kAllPlanes;
    std::array<double, 3> limit{};
    std::array<OverlapsFunction, 3> overs{};
    std::array<DegrainFunction, 3> degs{};
    std::array<bool, 3> processed{};
    int bindMask = kAllPlanes;  // planes of the reference pyramids
    std::unique_ptr<OverlapWindows> lumaWindows, chromaWindows;
    std::unique_ptr<InstancePool<DegrainWork>> works;
    int bandBlockRows = 1;  // block rows summed in the accumulation at a time
    size_t accumulationBytes = 0;
    std::optional<UnusableReferences> unusable;

    explicit MVDegrainData(Clip &&c) : clip(std::move(c)) {}

    const OverlapWindows *windows(int plane) const { return plane == 0 ? lumaWindows.get() : chromaWindows.get(); }
    const VectorGeometry &geometry() const { return input->geometry(); }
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

// Hands fn the super frames output frame n asks for, in request order,
// without repeats: the earlier frames first.  The fetch step asks
// the same, so it never takes a frame that was not requested.
template <typename F>
void ForEachRequestedSuperFrame(const MVDegrainData &d, int n, F &&fn) {
    const int64_t superFrames = d.input->superInfo().numFrames;
    const int64_t clipFrames = d.clip.vi.numFrames;
    // Candidate j, or -1 where it lies outside the clips.
    const auto candidate = [&](int j) -> int64_t {
        const bool earlier = j < d.radius;
        const int i = earlier ? j : j - d.radius;
        const int64_t f = earlier ? int64_t(n) - d.input->description(2 * i + 1).deltaFrame
                                  : int64_t(n) + d.input->description(2 * i).deltaFrame;
        const bool inside = f >= 0 && f < superFrames && (earlier || f < clipFrames || clipFrames == 0);
        return inside ? f : -1;
    };
    for (int j = 0; j < 2 * d.radius; j++) {
        const int64_t f = candidate(j);
        bool repeat = false;
        for (int k = 0; k < j && !repeat; k++) repeat = candidate(k) == f;
        if (f >= 0 && !repeat) fn(int(f));
    }
}

// The references hold frames of one request only.
struct ReferencesDropped {
    std::vector<Reference> &refs;
    ~ReferencesDropped() {
        for (Reference &r : refs) r = Reference{};
    }
};

void DegrainPlane(const MVDegrainData &d, int p, const VectorFrames &frames, DegrainWork &w, const uint8_t *src,
                  ptrdiff_t srcPitch, uint8_t *dst, ptrdiff_t dstPitch) {
    const VectorGeometry &geometry = frames.geometry;
    const PlaneBlocks &g = geometry.planes[size_t(p)];
    const PlaneBlocks &luma = geometry.planes[0];
    const int count = 2 * d.radius;
    const bool overlap = geometry.overlap;
    const int stepX = overlap ? g.blockWidth - g.overlapX : g.blockWidth;
    const int stepY = overlap ? g.blockHeight - g.overlapY : g.blockHeight;
    const int blocksX = geometry.blocksX, blocksY = geometry.blocksY;
    const ptrdiff_t accumulationPitch = luma.accumulationPitch;

    std::vector<const MVPlane *> &planes = w.planes;
    // Per reference what every block reads, so that the block loop neither
    // follows the same chain of pointers nor reloads a threshold after each
    // weight it stores.
    for (int k = 0; k < count; k++) {
        planes[k] = w.refs[k].pyramid ? w.refs[k].pyramid->GetFrame(0).GetPlane(p) : nullptr;
        w.vectors[k] = planes[k] ? &frames[size_t(k)].vectors->block(0, 0) : nullptr;
        w.thresholds[k] = d.thresholds[k][p];
    }
    const BlockVector *const *vectors = w.vectors.data();
    const double *thresholds = w.thresholds.data();
    std::vector<const uint8_t *> &pointers = w.pointers;
    std::vector<ptrdiff_t> &pitches = w.pitches;
    std::vector<double> &weights = w.weights;

    const OverlapWindows *windows = d.windows(p);
    uint8_t *acc = reinterpret_cast<uint8_t *>(w.scratch.data());
    uint8_t *work = overlap ? acc + d.accumulationBytes : nullptr;
    const ptrdiff_t workPitch = ptrdiff_t(luma.blockWidth) * 4;
    // With overlap the sums gather one band of block rows at a time: the
    // rows no later block reaches become samples, and the rows the band
    // shares with the next move to its top.  The accumulation so stays in
    // the worker's own cache instead of spanning a plane-sized buffer; every
    // sample still receives its terms in block order.
    const int band = d.bandBlockRows;
    const int shared = g.blockHeight - stepY;
    const int64_t accBytes = int64_t(g.coveredWidth) * 8;

    for (int by = 0; by < blocksY; by++) {
        const int inBand = by % band;
        if (overlap && inBand == 0) {
            const int keep = by == 0 ? 0 : shared;
            const int rows = std::min(band * stepY + shared, g.coveredHeight - by * stepY);
            ZeroRows(acc + keep * accumulationPitch, accumulationPitch, accBytes, rows - keep);
        }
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
                const BlockVector &b = vectors[k][blockIndex];
                int64_t x = (int64_t(b.x) << geometry.log2Pel) + b.vector.x;
                int64_t y = (int64_t(b.y) << geometry.log2Pel) + b.vector.y;
                x >>= g.xShift;
                y >>= g.yShift;
                pointers[k] = ClampedPelPointer(*planes[k], x, y, g.blockWidth, g.blockHeight);
                pitches[k] = planes[k]->pitch;
                weights[k] = DegrainWeight(thresholds[k], b.vector.sad);
            }
            // The blocks a few steps to the right read about one line further
            // on in every reference row; asked for now, those lines come from
            // the shared cache while this block is averaged.  A hint only: an
            // address past a plane's end is not read.
            for (int k = 0; k < count; k++)
                for (int r = 0; r < g.blockHeight; r++)
                    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(pointers[k]) +
                                                                      uintptr_t(r * pitches[k] + 64)));
            const double srcWeight = NormaliseDegrainWeights(weights.data(), count);
            if (!overlap) {
                d.degs[p](d.radius, dst + ptrdiff_t(by) * stepY * dstPitch + ptrdiff_t(bx) * stepX * 4, dstPitch,
                          srcBlock, srcPitch, pointers.data(), pitches.data(), srcWeight, weights.data());
            } else {
                d.degs[p](d.radius, work, workPitch, srcBlock, srcPitch, pointers.data(), pitches.data(), srcWeight,
                          weights.data());
                d.overs[p](acc + ptrdiff_t(inBand) * stepY * accumulationPitch + ptrdiff_t(bx) * stepX * 8,
                           accumulationPitch, work, workPitch,
                           windows->window(OverlapWindowIndex(bx, by, blocksX, blocksY)), g.blockWidth);
            }
        }
        if (overlap && (inBand == band - 1 || by == blocksY - 1)) {
            const int top = (by - inBand) * stepY;
            const bool last = by == blocksY - 1;
            const int done = last ? g.coveredHeight - top : band * stepY;
            ToPixels(dst + ptrdiff_t(top) * dstPitch, dstPitch, acc, accumulationPitch, g.coveredWidth, done);
            // Ascending rows: a row is read before the copy reaches it.
            if (!last)
                for (int r = 0; r < shared; r++)
                    std::memcpy(acc + r * accumulationPitch, acc + (done + r) * accumulationPitch, size_t(accBytes));
        }
        if (!overlap && g.coveredWidth < g.width) {
            const ptrdiff_t offset = ptrdiff_t(g.coveredWidth) * 4;
            CopyRows(dst + ptrdiff_t(by) * stepY * dstPitch + offset, dstPitch,
                     src + ptrdiff_t(by) * stepY * srcPitch + offset, srcPitch, int64_t(g.width - g.coveredWidth) * 4,
                     g.blockHeight);
        }
    }
    if (overlap) {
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
        const VectorInput &input = *d->input;
        const int count = 2 * d->radius;
        if (activationReason == arInitial) {
            input.RequestVectors(n, frameCtx, vsapi);
            ForEachRequestedSuperFrame(*d, n,
                                       [&](int f) { vsapi->requestFrameFilter(f, input.superNode(), frameCtx); });
            if (n >= 0 && n < d->clip.vi.numFrames) vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;

        FrameHandle src(vsapi->getFrameFilter(n, d->clip.node(), frameCtx), vsapi);
        const VSFormat *format = d->clip.vi.format;
        FrameHandle dst(vsapi->newVideoFrame(format, d->clip.vi.width, d->clip.vi.height, src.get(), core), vsapi);

        const InstancePool<DegrainWork>::Lease work = d->works->Take();
        const ReferencesDropped dropped{work->refs};
        std::vector<Reference> &refs = work->refs;
        const VectorFrames frames = input.FetchVectors(n, frameCtx, vsapi);
        for (int k = 0; k < count; k++) {
            if (!frames[size_t(k)].usable) continue;
            // The entry's own direction decides, whatever its place in mvmulti.
            const MVClipDicks &desc = input.description(k);
            const int64_t refFrame = desc.isBackward ? int64_t(n) + desc.deltaFrame : int64_t(n) - desc.deltaFrame;
            bool requested = false;
            ForEachRequestedSuperFrame(*d, n, [&](int f) { requested = requested || f == refFrame; });
            if (!requested) continue;
            Reference &r = refs[k];
            r.frame = FrameHandle(vsapi->getFrameFilter(int(refFrame), input.superNode(), frameCtx), vsapi);
            r.pyramid = BindSuperFrame(input.superGeometry(), d->bindMask, r.frame.get(), vsapi);
        }
        d->unusable->Record(std::none_of(refs.begin(), refs.end(), [](const Reference &r) { return bool(r.pyramid); }),
                            vsapi);

        for (int p = 0; p < frames.geometry.planeCount; p++) {
            const uint8_t *s = vsapi->getReadPtr(src.get(), p);
            const ptrdiff_t sPitch = vsapi->getStride(src.get(), p);
            uint8_t *o = vsapi->getWritePtr(dst.writable(), p);
            const ptrdiff_t oPitch = vsapi->getStride(dst.get(), p);
            if (!d->processed[p]) {
                CopyRows(o, oPitch, s, sPitch, int64_t(vsapi->getFrameWidth(src.get(), p)) * 4,
                         vsapi->getFrameHeight(src.get(), p));
                continue;
            }
            DegrainPlane(*d, p, frames, *work, s, sPitch, o, oPitch);
        }
        return dst.release();
    });
}

void VS_CC mvdegrainFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVDegrainData *>(instanceData);
}

void VS_CC mvdegrainCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        Clip mvmulti = ReadonlyItem(in, "mvmulti");
        Clip super = ReadonlyItem(in, "super");
        auto d = std::make_unique<MVDegrainData>(Clip(ReadonlyItem(in, "clip")));
        const VSVideoInfo &vi = d->clip.vi;
        if (vi.numFrames <= 0) throw FilterError("the input clip must have a known length.");

        auto arg = [](std::string_view name) -> const fh::kit::Arg & { return fh::kit::FindArg(kDegrainArgs, name); };
        const double thsadDefault = arg("thsad").fallback;
        const std::array<double, 3> thsad =
            ReadPlaneArray(vsapi, in, "thsad").value_or(std::array{thsadDefault, thsadDefault, thsadDefault});
        const auto limit = ReadPlaneArray(vsapi, in, "limit");
        if (limit)
            for (double l : *limit)
                if (!arg("limit").Accepts(l)) throw FilterError("limit cannot be negative.");
        d->limit = limit.value_or(std::array{HUGE_VAL, HUGE_VAL, HUGE_VAL});
        const std::array<double, 3> thsad2 = ReadPlaneArray(vsapi, in, "thsad2").value_or(thsad);

        const int plane = ReadInt(vsapi, in, "plane", arg("plane").Default<int>());
        const double thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
        d->unusable.emplace(kName, thscd1);
        const double thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
        if (!arg("plane").Accepts(plane)) throw FilterError("plane must be between 0 and 4 (inclusive).");
        static constexpr int kPlaneMasks[5] = {1, 2, 4, 6, 7};
        d->planeMask = kPlaneMasks[plane];

        // Every reference is tested against the clip lengths before it is
        // requested, so shorter super or vector clips only lose references.
        d->input.emplace(VectorInputArguments{.filterName = kName, .super = super.node(), .superName = "trvf.Super",
                                              .form = VectorClips::Multi, .vectors = mvmulti.node(),
                                              .clipFrames = vi.numFrames, .core = core, .thscd1 = thscd1,
                                              .thscd2 = thscd2, .requireFullLength = false},
                         vsapi);
        VectorInput &input = *d->input;
        d->radius = input.radius();
        d->thresholds.resize(size_t(input.count()));
        const MVClipDicks &first = input.description(0);
        for (int i = 0; i < d->radius; i++)
            for (int p = 0; p < 3; p++) {
                // The third plane is compared against the second plane's threshold.
                const int q = p == 2 ? 1 : p;
                d->thresholds[size_t(2 * i)][p] = d->thresholds[size_t(2 * i + 1)][p] =
                    ScaledSadThreshold(first, DistanceThreshold(thsad[q], thsad2[q], i, d->radius), thscd1);
            }
        input.CheckClip(vi);

        const SuperClipGeometry &sp = input.superGeometry();
        const VSFormat &f = *vi.format;
        const bool rgb = f.colorFamily == cmRGB;
        if (rgb && !sp.hasChroma()) throw FilterError("an RGB clip needs a super clip with all three planes.");
        d->bindMask = rgb ? 7 : d->planeMask;
        d->processed[0] = rgb || (d->planeMask & 1);
        for (int p = 1; p < 3; p++)
            d->processed[p] = p < f.numPlanes && (rgb || ((d->planeMask & (1 << p)) && (sp.modeYUV & (1 << p))));

        const VectorGeometry &g = input.geometry();
        if (g.overlap) {
            const PlaneBlocks &luma = g.planes[0], &chroma = g.planes[1];
            d->lumaWindows = std::make_unique<OverlapWindows>(luma.blockWidth, luma.blockHeight, luma.overlapX,
                                                              luma.overlapY);
            if (f.colorFamily != cmGray)
                d->chromaWindows = std::make_unique<OverlapWindows>(chroma.blockWidth, chroma.blockHeight,
                                                                    chroma.overlapX, chroma.overlapY);
            // About 16 rows a band: with the work block and the references'
            // rows it stays within a core's second-level cache.
            const int stepY = luma.blockHeight - luma.overlapY;
            d->bandBlockRows = std::max(1, 16 / stepY);
            d->accumulationBytes = size_t(luma.accumulationPitch) *
                                   size_t(std::min(luma.coveredHeight, d->bandBlockRows * stepY + luma.overlapY));
        }
        const size_t scratchBytes =
            g.overlap ? d->accumulationBytes + size_t(g.planes[0].blockWidth) * g.planes[0].blockHeight * 4 : 0;
        const size_t count = size_t(input.count());
        d->works = std::make_unique<InstancePool<DegrainWork>>([scratchBytes, count] {
            auto w = std::make_unique<DegrainWork>();
            w->scratch.resize((scratchBytes + 7) / 8);
            w->refs.resize(count);
            w->planes.resize(count);
            w->vectors.resize(count);
            w->thresholds.resize(count);
            w->pointers.resize(count);
            w->pitches.resize(count);
            w->weights.resize(count);
            return w;
        });

        const CompositingTables &tables = compositingTables();
        for (int p = 0; p < 3; p++) {
            const PlaneBlocks &b = g.planes[size_t(p)];
            d->overs[p] = FindOverlaps(tables, b.blockWidth, b.blockHeight);
            d->degs[p] = FindDegrain(tables, b.blockWidth, b.blockHeight);
            if (d->processed[p] && (!d->overs[p] || !d->degs[p]))
                throw FilterError("block size " + std::to_string(first.blockSizeX) + "x" +
                                  std::to_string(first.blockSizeY) + " is not supported with subsampled chroma.");
        }

        vsapi->createFilter(in, out, kName, mvdegrainInit, mvdegrainGetFrame, mvdegrainFree,
                            FunctionInfo(ToolkitFunction::Degrain).filterMode, 0, d.get(), core);
        d.release();
    });
}

} // namespace

void mvdegrainRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::Degrain, kDegrainDoc, mvdegrainCreate, registerFunc, plugin);
}
