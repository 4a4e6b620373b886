// Degrain: motion-compensated temporal denoising with a multi-vector clip.
#include "compensate/block_fetch.hpp"
#include "compensate/compositing_kernels.hpp"
#include "compensate/compositing_tables.hpp"
#include "compensate/degrain_arguments.hpp"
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
// request: with overlap the accumulation of one band of block rows per
// plane; per reference its frame and, for the block at hand, its position,
// SAD and weights; per plane and reference its level-0 plane, block
// address and pitch.
struct DegrainWork {
    std::vector<double> scratch;
    std::vector<Reference> refs;
    std::vector<const BlockVector *> vectors;  // per reference, its finest level's blocks; null when unusable
    std::vector<int64_t> positions;            // per reference x, y of the block at hand in 1/pel luma pixels
    std::vector<double> sads;                  // +inf for an unusable reference: weight 0
    std::vector<double> weights;               // per weight set and reference
    std::vector<const MVPlane *> planes;       // per plane and reference
    std::vector<ClampedPelAddressing> addressing;  // per plane and reference
    std::vector<const uint8_t *> pointers;     // per plane and reference
    std::vector<ptrdiff_t> pitches;            // per plane and reference
};

struct MVDegrainData {
    Clip clip;
    std::optional<VectorInput> input;  // entries in reference order: backward 1, forward 1, backward 2, ...
    int radius = 0;
    std::vector<double> thresholds;  // per weight set and reference
    int planeMask = kAllPlanes;
    std::array<double, 3> limit{};
    std::array<DegrainFunction, 3> degs{};
    std::array<DegrainOverlapsFunction, 3> degovers{};
    DegrainWeightsFunction weights = nullptr;
    std::array<bool, 3> processed{};
    int bindMask = kAllPlanes;  // planes of the reference pyramids
    std::unique_ptr<OverlapWindows> lumaWindows, chromaWindows;
    std::unique_ptr<InstancePool<DegrainWork>> works;
    int bandBlockRows = 1;  // block rows summed in the accumulation at a time
    std::array<size_t, 3> bandOffsets{};  // of each plane's band in the scratch, from its 64-byte aligned start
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

// One plane's source and output in the frame at hand.
struct PlaneIo {
    const uint8_t *src = nullptr;
    ptrdiff_t srcPitch = 0;
    uint8_t *dst = nullptr;
    ptrdiff_t dstPitch = 0;
};

// What the block loop needs of one processed plane.
struct PlanePass {
    int p;
    int set;  // of weights
    const PlaneBlocks *g;
    PlaneIo io;
    int stepX, stepY, shared;
    uint8_t *acc;
    const MVPlane *const *planes;  // per reference
    const ClampedPelAddressing *addressing;
    const uint8_t **pointers;
    const ptrdiff_t *pitches;
    const double *weights;  // the plane's set
    DegrainFunction deg;
    DegrainOverlapsFunction degover;
    const OverlapWindows *windows;
};

// Weight sets: the first plane's, and the one the second and third planes
// share (they are compared against one threshold with the same SADs).
constexpr int kLumaWeights = 0, kChromaWeights = 1;

// Every processed plane in one pass over the blocks, so that each block's
// vectors are read and its weights made once for all planes.  Each
// sample still receives its terms in block order.
void DegrainPlanes(const MVDegrainData &d, const VectorFrames &frames, DegrainWork &w,
                   const std::array<PlaneIo, 3> &io) {
    const VectorGeometry &geometry = frames.geometry;
    const int count = 2 * d.radius;
    const bool overlap = geometry.overlap;
    const int blocksX = geometry.blocksX, blocksY = geometry.blocksY;

    // Per reference what every block reads, so that the block loop does not
    // follow the same chain of pointers for every block.
    for (int k = 0; k < count; k++) {
        const bool usable = bool(w.refs[k].pyramid);
        w.vectors[k] = usable ? &frames[size_t(k)].vectors->block(0, 0) : nullptr;
        w.sads[k] = HUGE_VAL;
    }
    bool weightSets[2] = {false, false};
    std::array<PlanePass, 3> passes;
    int passCount = 0;
    uint8_t *scratch = reinterpret_cast<uint8_t *>(
        (reinterpret_cast<uintptr_t>(w.scratch.data()) + 63) & ~uintptr_t(63));
    for (int p = 0; p < geometry.planeCount; p++) {
        if (!d.processed[p]) continue;
        const PlaneBlocks &g = geometry.planes[size_t(p)];
        const int set = p == 0 ? kLumaWeights : kChromaWeights;
        weightSets[set] = true;
        const MVPlane **planes = w.planes.data() + p * count;
        ptrdiff_t *pitches = w.pitches.data() + p * count;
        ClampedPelAddressing *addressing = w.addressing.data() + p * count;
        for (int k = 0; k < count; k++) {
            // A usable reference has every processed plane (bindMask).
            planes[k] = w.refs[k].pyramid ? w.refs[k].pyramid->GetFrame(0).GetPlane(p) : nullptr;
            pitches[k] = planes[k] ? planes[k]->pitch : io[p].srcPitch;
            if (planes[k]) addressing[k] = ClampedPelAddressing(*planes[k], g.blockWidth, g.blockHeight);
        }
        PlanePass &pass = passes[size_t(passCount++)];
        pass.p = p;
        pass.set = set;
        pass.g = &g;
        pass.io = io[p];
        pass.stepX = overlap ? g.blockWidth - g.overlapX : g.blockWidth;
        pass.stepY = overlap ? g.blockHeight - g.overlapY : g.blockHeight;
        pass.shared = g.blockHeight - pass.stepY;
        pass.acc = scratch + d.bandOffsets[p];
        pass.planes = planes;
        pass.addressing = addressing;
        pass.pointers = w.pointers.data() + p * count;
        pass.pitches = pitches;
        pass.weights = w.weights.data() + set * count;
        pass.deg = d.degs[p];
        pass.degover = d.degovers[p];
        pass.windows = d.windows(p);
    }
    double srcWeights[2] = {256.0, 256.0};

    const BlockVector *const *vectors = w.vectors.data();
    int64_t *positions = w.positions.data();
    double *sads = w.sads.data();
    const int log2Pel = geometry.log2Pel;
    // With overlap the sums gather one band of block rows at a time: the
    // rows no later block reaches become samples, and the rows the band
    // shares with the next move to its top.  The accumulation so stays in
    // the worker's own cache instead of spanning a plane-sized buffer.
    const int band = d.bandBlockRows;

    for (int by = 0; by < blocksY; by++) {
        const int inBand = by % band;
        if (overlap && inBand == 0)
            for (int i = 0; i < passCount; i++) {
                const PlanePass &pass = passes[i];
                const PlaneBlocks &g = *pass.g;
                const int keep = by == 0 ? 0 : pass.shared;
                const int rows = std::min(band * pass.stepY + pass.shared, g.coveredHeight - by * pass.stepY);
                ZeroRows(pass.acc + keep * g.accumulationPitch, g.accumulationPitch, int64_t(g.coveredWidth) * 8,
                         rows - keep);
            }
        for (int bx = 0; bx < blocksX; bx++) {
            const int blockIndex = by * blocksX + bx;
            for (int k = 0; k < count; k++) {
                if (!vectors[k]) continue;
                const BlockVector &b = vectors[k][blockIndex];
                // The vectors were unpacked before the loop and have mostly
                // left this core's caches; asked for some blocks ahead.
                __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(&b) + 384));
                positions[2 * k] = (int64_t(b.x) << log2Pel) + b.vector.x;
                positions[2 * k + 1] = (int64_t(b.y) << log2Pel) + b.vector.y;
                sads[k] = b.vector.sad;
            }
            for (int set = 0; set < 2; set++)
                if (weightSets[set])
                    srcWeights[set] = d.weights(count, d.thresholds.data() + set * count, sads,
                                                w.weights.data() + set * count);
            const int window = OverlapWindowIndex(bx, by, blocksX, blocksY);
            for (int i = 0; i < passCount; i++) {
                const PlanePass &pass = passes[i];
                const PlaneBlocks &g = *pass.g;
                const uint8_t *srcBlock = pass.io.src + ptrdiff_t(by) * pass.stepY * pass.io.srcPitch +
                                          ptrdiff_t(bx) * pass.stepX * 4;
                const int xShift = g.xShift, yShift = g.yShift;
                const MVPlane *const *planes = pass.planes;
                const uint8_t **pointers = pass.pointers;
                for (int k = 0; k < count; k++)
                    pointers[k] = planes[k] ? pass.addressing[k](*planes[k], positions[2 * k] >> xShift,
                                                                 positions[2 * k + 1] >> yShift)
                                            : srcBlock;
                // The blocks a few steps to the right read about one line
                // further on in every reference row; asked for now, those
                // lines come from the shared cache while this block is
                // averaged.  A hint only: an address past a plane's end is
                // not read.
                for (int k = 0; k < count; k++)
                    for (int r = 0; r < g.blockHeight; r++)
                        __builtin_prefetch(reinterpret_cast<const void *>(
                            reinterpret_cast<uintptr_t>(pass.pointers[k]) + uintptr_t(r * pass.pitches[k] + 64)));
                if (!overlap)
                    pass.deg(d.radius,
                             pass.io.dst + ptrdiff_t(by) * pass.stepY * pass.io.dstPitch + ptrdiff_t(bx) * pass.stepX * 4,
                             pass.io.dstPitch, srcBlock, pass.io.srcPitch, pass.pointers, pass.pitches,
                             srcWeights[pass.set], pass.weights);
                else
                    pass.degover(d.radius,
                                 pass.acc + ptrdiff_t(inBand) * pass.stepY * g.accumulationPitch +
                                     ptrdiff_t(bx) * pass.stepX * 8,
                                 g.accumulationPitch, srcBlock, pass.io.srcPitch, pass.pointers, pass.pitches,
                                 srcWeights[pass.set], pass.weights, pass.windows->window(window), g.blockWidth);
            }
        }
        for (int i = 0; i < passCount; i++) {
            const PlanePass &pass = passes[i];
            const PlaneBlocks &g = *pass.g;
            const PlaneIo &o = pass.io;
            if (overlap && (inBand == band - 1 || by == blocksY - 1)) {
                const int top = (by - inBand) * pass.stepY;
                const bool last = by == blocksY - 1;
                const int done = last ? g.coveredHeight - top : band * pass.stepY;
                ToPixels(o.dst + ptrdiff_t(top) * o.dstPitch, o.dstPitch, pass.acc, g.accumulationPitch,
                         g.coveredWidth, done);
                // Ascending rows: a row is read before the copy reaches it.
                if (!last)
                    for (int r = 0; r < pass.shared; r++)
                        std::memcpy(pass.acc + r * g.accumulationPitch, pass.acc + (done + r) * g.accumulationPitch,
                                    size_t(g.coveredWidth) * 8);
            }
            if (!overlap && g.coveredWidth < g.width) {
                const ptrdiff_t offset = ptrdiff_t(g.coveredWidth) * 4;
                CopyRows(o.dst + ptrdiff_t(by) * pass.stepY * o.dstPitch + offset, o.dstPitch,
                         o.src + ptrdiff_t(by) * pass.stepY * o.srcPitch + offset, o.srcPitch,
                         int64_t(g.width - g.coveredWidth) * 4, g.blockHeight);
            }
        }
    }
    for (int i = 0; i < passCount; i++) {
        const PlanePass &pass = passes[i];
        const PlaneBlocks &g = *pass.g;
        const PlaneIo &o = pass.io;
        if (overlap && g.coveredWidth < g.width)
            CopyRows(o.dst + ptrdiff_t(g.coveredWidth) * 4, o.dstPitch, o.src + ptrdiff_t(g.coveredWidth) * 4,
                     o.srcPitch, int64_t(g.width - g.coveredWidth) * 4, g.coveredHeight);
        if (g.coveredHeight < g.height)
            CopyRows(o.dst + ptrdiff_t(g.coveredHeight) * o.dstPitch, o.dstPitch,
                     o.src + ptrdiff_t(g.coveredHeight) * o.srcPitch, o.srcPitch, int64_t(g.width) * 4,
                     g.height - g.coveredHeight);
        if (d.limit[pass.p] <= DBL_MAX)
            LimitChanges_C(o.dst, o.dstPitch, o.src, o.srcPitch, g.width, g.height, d.limit[pass.p]);
    }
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

        std::array<PlaneIo, 3> io;
        for (int p = 0; p < frames.geometry.planeCount; p++) {
            io[p] = {vsapi->getReadPtr(src.get(), p), vsapi->getStride(src.get(), p),
                     vsapi->getWritePtr(dst.writable(), p), vsapi->getStride(dst.get(), p)};
            if (!d->processed[p])
                CopyRows(io[p].dst, io[p].dstPitch, io[p].src, io[p].srcPitch,
                         int64_t(vsapi->getFrameWidth(src.get(), p)) * 4, vsapi->getFrameHeight(src.get(), p));
        }
        DegrainPlanes(*d, frames, *work, io);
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
        const int references = 2 * d->radius;
        d->thresholds.resize(size_t(2 * references));
        const MVClipDicks &first = input.description(0);
        // The third plane is compared against the second plane's threshold:
        // one set for luma, one the chroma planes share.
        for (int set : {kLumaWeights, kChromaWeights})
            for (int i = 0; i < d->radius; i++) {
                const size_t backward = size_t(set * references + 2 * i);
                d->thresholds[backward] = d->thresholds[backward + 1] =
                    ScaledSadThreshold(first, DistanceThreshold(thsad[set], thsad2[set], i, d->radius), thscd1);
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
            // About 16 luma rows a band: with the references' rows it stays
            // within a core's second-level cache.
            d->bandBlockRows = std::max(1, 16 / (luma.blockHeight - luma.overlapY));
        }
        size_t scratchBytes = 0;
        for (int p = 0; p < 3 && g.overlap; p++) {
            if (!d->processed[p]) continue;
            const PlaneBlocks &b = g.planes[size_t(p)];
            const int stepY = b.blockHeight - b.overlapY;
            d->bandOffsets[p] = scratchBytes;
            scratchBytes += size_t(b.accumulationPitch) *
                            size_t(std::min(b.coveredHeight, d->bandBlockRows * stepY + b.overlapY));
        }
        const size_t count = size_t(input.count());
        d->works = std::make_unique<InstancePool<DegrainWork>>([scratchBytes, count] {
            auto w = std::make_unique<DegrainWork>();
            // Room to start the bands on a cache line.
            w->scratch.resize((scratchBytes + 63 + 7) / 8);
            w->refs.resize(count);
            w->vectors.resize(count);
            w->positions.resize(2 * count);
            w->sads.resize(count);
            w->weights.resize(2 * count);
            w->planes.resize(3 * count);
            w->addressing.resize(3 * count);
            w->pointers.resize(3 * count);
            w->pitches.resize(3 * count);
            return w;
        });

        const CompositingTables &tables = compositingTables();
        d->weights = tables.weights;
        for (int p = 0; p < 3; p++) {
            const PlaneBlocks &b = g.planes[size_t(p)];
            d->degs[p] = FindDegrain(tables, b.blockWidth, b.blockHeight);
            d->degovers[p] = FindDegrainOverlaps(tables, b.blockWidth, b.blockHeight);
            if (d->processed[p] && (!d->degs[p] || !d->degovers[p]))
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
