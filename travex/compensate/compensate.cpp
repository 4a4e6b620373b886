// Compensate: rebuilds each frame from its reference frame along the
// vectors; with a multi-vector clip, one compensation per distance,
// interleaved around a centre clip.
#include "compensate/accumulator_pool.hpp"
#include "compensate/block_fetch.hpp"
#include "compensate/compensate_arguments.hpp"
#include "compensate/compositing_kernels.hpp"
#include "compensate/compositing_tables.hpp"
#include "compensate/overlap_windows.hpp"
#include "compensate/plane_copy.hpp"
#include "compensate/scaled_threshold.hpp"
#include "compensate/unusable_references.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "search/block_kernels.hpp"
#include "super/mv_group_of_frames.h"
#include "super/super_clip_reader.h"
#include "vectors/field_parity.hpp"
#include "vectors/per_distance.hpp"
#include "vectors/vector_input.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds output frame n block by block, reading each block from the reference super frame along
// its vector, or from super frame n where the match is too poor. Creation validates the arguments
// once and fills a per-instance record that the frame callback then reads through a const pointer.
// The callback first requests its inputs; when they are ready it either copies a whole picture, if
// the vectors or the reference cannot be used, or composes the blocks and fills the uncovered
// edges. With overlapping blocks, weighted samples are summed in a leased double buffer and
// converted to float at the end.
constexpr const char *kName = "Compensate";

// Filled by CreateCompensate, handed to the host as instance data and deleted in mvcompensateFree.
// Frame callbacks share one instance, so per-frame state belongs in locals or in a leased buffer,
// not here.
struct MVCompensateData {
    Clip clip;
    std::optional<VectorInput> input;
    bool scBehavior = true;
    // Already converted by ScaledSadThreshold, so it compares directly with a block's stored SAD;
    // it is not the number the user passed.
    double thSAD = 0;
    bool fields = false;
    // The time percentage in 256ths, truncated: 100 gives 256 (the full vector), 50 gives 128, 33
    // gives 84.
    int time256 = 256;
    FieldOrder fieldOrder;
    // Null without overlap; chromaWindows is also null when the super clip has no chroma.
    std::unique_ptr<OverlapWindows> lumaWindows, chromaWindows;
    // With overlap: the accumulations of a frame's planes, at these offsets.
    std::unique_ptr<AccumulatorPool> accumulators;
    // Byte offsets into one leased buffer that holds the planes one after another.
    size_t accumulationOffsets[3] = {};
    // The chroma pointers here and below may be null when `chroma` is false; creation rejects null
    // ones otherwise.
    OverlapsFunction oversLuma = nullptr, oversChroma = nullptr;
    COPYFunction copyLuma = nullptr, copyChroma = nullptr;
    bool chroma = false;           // the super clip carries U and V
    bool chromaFromClip = false;   // the clip has chroma the super clip lacks
    std::optional<UnusableReferences> unusable;

    explicit MVCompensateData(Clip &&c) : clip(std::move(c)) {}

    const VSVideoInfo &vi() const { return clip.vi; }
    const SuperClipGeometry &sp() const { return input->superGeometry(); }
    const VectorGeometry &geometry() const { return input->geometry(); }
    VSNodeRef *super() const { return input->superNode(); }
};

// Whether the reference super frame of output frame n is requested (and so
// may be fetched).
bool ReferenceRequested(const MVCompensateData &d, int64_t nref) {
    // The test is made in 64 bits, before callers narrow nref to int. With 100 frames, 99 passes
    // while −1 and 100 do not.
    return nref >= 0 && nref < d.vi().numFrames;
}

// Level-0 content pixel (0, 0) of plane p of a super frame.
const uint8_t *SuperContent(const VSFrameRef *f, int p, const SuperClipGeometry &sp, const VSAPI *vsapi) {
    // Padding is given in luma samples, so chroma divides it by the subsampling ratio. With hpad =
    // vpad = 16 and ratios of 2, a chroma plane starts 8 rows down and 8 · 4 = 32 bytes in, a
    // sample being a 4-byte float.
    const int xr = p == 0 ? 1 : sp.xRatioUV, yr = p == 0 ? 1 : sp.yRatioUV;
    return vsapi->getReadPtr(f, p) + ptrdiff_t(sp.vpad / yr) * vsapi->getStride(f, p) + ptrdiff_t(sp.hpad / xr) * 4;
}

// Fills U and V with frame n's own chroma, uncompensated. Call it only when chromaFromClip is set,
// because the frame callback requests the clip's frame under that same flag and a frame must be
// requested before it is fetched.
void CopyChromaFromClip(const MVCompensateData &d, int n, VSFrameRef *dst, VSFrameContext *frameCtx,
                        const VSAPI *vsapi) {
    FrameHandle c(vsapi->getFrameFilter(n, d.clip.node(), frameCtx), vsapi);
    for (int p = 1; p < 3; p++)
        CopyRows(vsapi->getWritePtr(dst, p), vsapi->getStride(dst, p), vsapi->getReadPtr(c.get(), p),
                 vsapi->getStride(c.get(), p), int64_t(vsapi->getFrameWidth(c.get(), p)) * 4,
                 vsapi->getFrameHeight(c.get(), p));
}

// The whole level-0 picture of a super frame into the output.
void CopyPicture(const MVCompensateData &d, const VSFrameRef *from, VSFrameRef *dst, const VSAPI *vsapi) {
    // Without super chroma only luma is written. The planes of a new frame start uninitialised, so
    // the caller must follow with CopyChromaFromClip when the output has chroma.
    const int planes = d.chroma ? 3 : 1;
    for (int p = 0; p < planes; p++) {
        const PlaneBlocks &g = d.geometry().planes[size_t(p)];
        const int w = d.vi().width >> g.xShift;
        const int h = d.vi().height >> g.yShift;
        CopyRows(vsapi->getWritePtr(dst, p), vsapi->getStride(dst, p), SuperContent(from, p, d.sp(), vsapi),
                 vsapi->getStride(from, p), int64_t(w) * 4, h);
    }
}

// Where one output plane is written; accumulation stays null unless blocks overlap.
struct PlaneTarget {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    uint8_t *accumulation;
};

// Requires usable vectors and an nref inside the clip, both checked by the caller. Covered samples
// are written first, then the right and bottom strips, then chroma if it comes from the clip.
// Ownership of dst passes to the caller on return.
const VSFrameRef *Compose(const MVCompensateData &d, int n, FrameHandle &src, FrameHandle &dst,
                          const MVClipBalls &balls, int64_t nref, VSFrameContext *frameCtx, const VSAPI *vsapi) {
    FrameHandle ref(vsapi->getFrameFilter(int(nref), d.super(), frameCtx), vsapi);
    const SuperClipGeometry &sp = d.sp();
    const auto refPyramid = BindSuperFrame(sp, sp.modeYUV, ref.get(), vsapi);
    const auto srcPyramid = BindSuperFrame(sp, sp.modeYUV, src.get(), vsapi);

    int shift = 0;
    const int pel = sp.pel;
    // The shift is in units of 1/pel row, like Y below, and stays 0 when no correction is needed.
    // An empty result means the parity could not be determined, so the frame fails instead of
    // being built with a guess.
    if (NeedsFieldShift(d.fields, pel, n, nref)) {
        const std::optional<int> s = FieldShift(d.fieldOrder, pel, n, src.get(), nref, ref.get(), vsapi);
        if (!s) throw FilterError("_Field property not found in input frame. Therefore, you must pass tff argument.");
        shift = *s;
    }

    const VectorGeometry &g = d.geometry();
    const PlaneBlocks &luma = g.planes[0];
    const int bw = luma.blockWidth, bh = luma.blockHeight, ox = luma.overlapX, oy = luma.overlapY;
    const bool overlap = g.overlap;
    const int planes = d.chroma ? 3 : 1;
    const int wc = luma.coveredWidth, hc = luma.coveredHeight;
    // Both chroma planes use the shifts of plane 1. They go unused when only luma is processed.
    const int xs = g.planes[1].xShift, ys = g.planes[1].yShift;

    std::optional<AccumulatorPool::Lease> accumulator;
    // The lease lasts until this function returns, so the pointers into it stay valid for both the
    // block loop and the final conversion.
    if (overlap) accumulator.emplace(d.accumulators->Take());
    PlaneTarget targets[3];
    for (int p = 0; p < planes; p++) {
        targets[p].dst = vsapi->getWritePtr(dst.writable(), p);
        targets[p].dstPitch = vsapi->getStride(dst.get(), p);
        targets[p].accumulation = nullptr;
        if (overlap) {
            const int sx = p == 0 ? 0 : xs, sy = p == 0 ? 0 : ys;
            targets[p].accumulation = accumulator->data() + d.accumulationOffsets[p];
            // The overlap kernels add to what is already there, so leftovers from an earlier frame
            // would show up in this one. Only the covered area is cleared, at 8 bytes per double.
            ZeroRows(targets[p].accumulation, g.planes[size_t(p)].accumulationPitch, int64_t(wc >> sx) * 8,
                     hc >> sy);
        }
    }

    const LevelVectors &finest = balls.level(0);
    for (int by = 0; by < finest.blocksY; by++) {
        for (int bx = 0; bx < finest.blocksX; bx++) {
            const BlockVector &b = finest.blocks[size_t(by) * finest.blocksX + bx];
            // Positions are in 1/pel samples: a block at x = 16 with pel 2 starts at 32. 64-bit
            // arithmetic also keeps the product with time256 from overflowing.
            int64_t X = int64_t(b.x) * pel, Y = int64_t(b.y) * pel + shift;
            const MVGroupOfFrames *from = srcPyramid.get();
            // The comparison is strict, so a SAD equal to the threshold keeps frame n's block, and
            // a threshold of 0 compensates nothing.
            if (b.vector.sad < d.thSAD) {
                // The division truncates toward zero, which treats both directions alike: at
                // time256 = 128, vector components of 5 and −5 become 2 and −2.
                X += int64_t(b.vector.x) * d.time256 / 256;
                Y += int64_t(b.vector.y) * d.time256 / 256;
                from = refPyramid.get();
            }
            // The window depends on where the block sits in the grid, and one index serves luma
            // and chroma alike.
            const int window = OverlapWindowIndex(bx, by, finest.blocksX, finest.blocksY);
            for (int p = 0; p < planes; p++) {
                const MVPlane &plane = *from->GetFrame(0).GetPlane(p);
                const int sx = p == 0 ? 0 : xs, sy = p == 0 ? 0 : ys;
                const int pbw = bw >> sx, pbh = bh >> sy;
                // The right shift rounds negative positions down, so −3 becomes −2 at half
                // resolution, not −1.
                const uint8_t *block = ClampedPelPointer(plane, X >> sx, Y >> sy, pbw, pbh);
                PlaneTarget &t = targets[p];
                if (!overlap) {
                    // Blocks abut here, so the step is the full block size and every covered
                    // sample is written exactly once.
                    uint8_t *out = t.dst + ptrdiff_t(by) * pbh * t.dstPitch + ptrdiff_t((bx * bw) >> sx) * 4;
                    (p == 0 ? d.copyLuma : d.copyChroma)(out, t.dstPitch, block, plane.pitch);
                } else {
                    const ptrdiff_t pitch = g.planes[size_t(p)].accumulationPitch;
                    // Neighbouring blocks advance by the size less the overlap. With bw = 16, ox =
                    // 8 and sx = 1, block 3 starts at (3 · 8) >> 1 = 12 samples, or 96 bytes of
                    // doubles.
                    uint8_t *acc = t.accumulation + ptrdiff_t(by) * ((bh - oy) >> sy) * pitch +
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
            // The kernels divide by 64 and this step multiplies by 1/32, so a flat area keeps its
            // value only where the window weights covering a sample sum to 64 · 32 = 2048.
            ToPixels(targets[p].dst, targets[p].dstPitch, targets[p].accumulation,
                     g.planes[size_t(p)].accumulationPitch, wc >> sx, hc >> sy);
        }

    // Edges no block covers come from the frame scbehavior selects.
    const VSFrameRef *edges = d.scBehavior ? src.get() : ref.get();
    // A 1920x1080 clip with 16x16 blocks and no overlap can have 1920x1072 covered, which leaves 8
    // luma rows for the bottom strip and no right strip.
    for (int p = 0; p < planes; p++) {
        const int sx = p == 0 ? 0 : xs, sy = p == 0 ? 0 : ys;
        const int width = d.vi().width >> sx;
        const uint8_t *picture = SuperContent(edges, p, sp, vsapi);
        const ptrdiff_t pitch = vsapi->getStride(edges, p);
        PlaneTarget &t = targets[p];
        // This strip stops at the covered height; the one below spans the full width and so takes
        // in the corner.
        if (wc < d.vi().width)
            CopyRows(t.dst + ptrdiff_t(wc >> sx) * 4, t.dstPitch, picture + ptrdiff_t(wc >> sx) * 4, pitch,
                     int64_t((d.vi().width - wc) >> sx) * 4, hc >> sy);
        if (hc < d.vi().height)
            CopyRows(t.dst + ptrdiff_t(hc >> sy) * t.dstPitch, t.dstPitch, picture + ptrdiff_t(hc >> sy) * pitch,
                     pitch, int64_t(width) * 4, (d.vi().height - hc) >> sy);
    }
    if (d.chromaFromClip) CopyChromaFromClip(d, n, dst.writable(), frameCtx, vsapi);
    return dst.release();
}

void VS_CC mvcompensateInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVCompensateData *>(*instanceData);
    // The output has the source clip's format, size, length and rate, not those of the padded
    // super clip.
    vsapi->setVideoInfo(&d->vi(), 1, node);
}

const VSFrameRef *VS_CC mvcompensateGetFrame(int n, int activationReason, void **instanceData, void **,
                                             VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVCompensateData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const VectorInput &input = *d->input;
        // Index 0 is the single vector clip of this instance. The result can lie before the first
        // frame or past the last one, so it is range-checked before use.
        const int64_t nref = input.ReferenceFrame(0, n);
        const bool refRequested = ReferenceRequested(*d, nref);
        VSNodeRef *super = d->super();
        if (activationReason == arInitial) {
            input.RequestVectors(n, frameCtx, vsapi);
            // Requests go out in ascending frame order. Super frame n is requested on both paths
            // because it is always read, and if nref equals n it is requested once.
            if (refRequested && nref < n) {
                vsapi->requestFrameFilter(int(nref), super, frameCtx);
                vsapi->requestFrameFilter(n, super, frameCtx);
            } else {
                vsapi->requestFrameFilter(n, super, frameCtx);
                if (refRequested && nref > n) vsapi->requestFrameFilter(int(nref), super, frameCtx);
            }
            if (d->chromaFromClip) vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
            return nullptr;
        }
        // Other activation reasons have no complete set of inputs to work from.
        if (activationReason != arAllFramesReady) return nullptr;

        FrameHandle src(vsapi->getFrameFilter(n, super, frameCtx), vsapi);
        const VSVideoInfo &vi = d->vi();
        // Passing src as the property source gives the output the frame properties of super frame
        // n.
        FrameHandle dst(vsapi->newVideoFrame(vi.format, vi.width, vi.height, src.get(), core), vsapi);
        const VectorFrames frames = input.FetchVectors(n, frameCtx, vsapi);
        // A reference frame that lies outside the clip has nothing to give:
        // the frame is treated as a scene change.
        d->unusable->Record(!frames[0].usable || !refRequested, vsapi);
        if (!frames[0].usable || !refRequested) {
            // Stays empty unless scbehavior is false and the reference exists. An out-of-range
            // reference therefore yields frame n even with scbehavior=False.
            FrameHandle from;
            if (!d->scBehavior && refRequested)
                from = FrameHandle(vsapi->getFrameFilter(int(nref), super, frameCtx), vsapi);
            CopyPicture(*d, from ? from.get() : src.get(), dst.writable(), vsapi);
            if (d->chromaFromClip) CopyChromaFromClip(*d, n, dst.writable(), frameCtx, vsapi);
            return dst.release();
        }
        return Compose(*d, n, src, dst, *frames[0].vectors, nref, frameCtx, vsapi);
    });
}

void VS_CC mvcompensateFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVCompensateData *>(instanceData);
}

const fh::kit::Arg &Arg(std::string_view name) { return fh::kit::FindArg(kCompensateArgs, name); }

// One instance from an argument map; throws FilterError.
std::unique_ptr<MVCompensateData> CreateCompensate(const VSMap *in, const VSAPI *vsapi) {
    auto d = std::make_unique<MVCompensateData>(Clip(ReadonlyItem(in, "clip")));
    d->scBehavior = ReadBool(vsapi, in, "scbehavior", Arg("scbehavior").Default<bool>());
    const double thsad = ReadFloat(vsapi, in, "thsad", Arg("thsad").fallback);
    d->fields = ReadBool(vsapi, in, "fields", Arg("fields").Default<bool>());
    const double time = ReadFloat(vsapi, in, "time", Arg("time").fallback);
    const double thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
    const double thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
    d->fieldOrder = ReadFieldOrder(vsapi, in);
    d->unusable.emplace(kName, thscd1);
    if (!Arg("time").Accepts(time)) throw FilterError("time must be between 0.0 and 100.0 (inclusive).");

    const Clip super = ReadonlyItem(in, "super");
    const Clip vectors = ReadonlyItem(in, "vectors");
    d->input.emplace(VectorInputArguments{.filterName = kName, .super = super.node(), .vectors = vectors.node(),
                                          .thscd1 = thscd1, .thscd2 = thscd2},
                     vsapi);
    VectorInput &input = *d->input;
    const MVClipDicks &v = input.description(0);
    // With pel 1 a position can only name whole rows, so an offset smaller than a row between
    // fields could not be expressed.
    if (d->fields && v.pel < 2) throw FilterError("fields option requires pel > 1.");
    d->thSAD = ScaledSadThreshold(v, thsad, thscd1);
    input.CheckClip(d->vi());

    const VectorGeometry &g = input.geometry();
    d->chroma = d->sp().hasChroma();
    // At most one of the two chroma flags is set; with a luma-only clip and super, both are false.
    d->chromaFromClip = !d->chroma && g.planeCount == 3;
    const PlaneBlocks &luma = g.planes[0], &chroma = g.planes[1];
    if (g.overlap) {
        d->lumaWindows = std::make_unique<OverlapWindows>(luma.blockWidth, luma.blockHeight, luma.overlapX,
                                                          luma.overlapY);
        if (d->chroma)
            d->chromaWindows = std::make_unique<OverlapWindows>(chroma.blockWidth, chroma.blockHeight,
                                                                chroma.overlapX, chroma.overlapY);
        // Planes are packed in order. With pitches of 800, 400 and 400 bytes, 64 covered luma rows
        // and vertically halved chroma, the offsets are 0, 51200 and 64000, and the total is
        // 76800. The row counts must match those Compose clears.
        size_t bytes = 0;
        for (int p = 0; p < (d->chroma ? 3 : 1); p++) {
            d->accumulationOffsets[p] = bytes;
            const int rows = luma.coveredHeight >> (p == 0 ? 0 : chroma.yShift);
            bytes += size_t(g.planes[size_t(p)].accumulationPitch) * size_t(rows);
        }
        d->accumulators = std::make_unique<AccumulatorPool>(bytes);
    }
    // The range check above keeps this within 0 to 256.
    d->time256 = int(time * 256 / 100);

    const CompositingTables &tables = compositingTables();
    // A lookup gives null for a size without a kernel. Luma needs both kernels whether or not
    // blocks overlap, while a missing chroma kernel matters only if super chroma is processed.
    d->oversLuma = FindOverlaps(tables, luma.blockWidth, luma.blockHeight);
    d->copyLuma = CopyKernel(luma.blockWidth, luma.blockHeight);
    d->oversChroma = FindOverlaps(tables, chroma.blockWidth, chroma.blockHeight);
    d->copyChroma = CopyKernel(chroma.blockWidth, chroma.blockHeight);
    if (!d->oversLuma || !d->copyLuma) throw MVException("Invalid motion vector clip.");
    if (d->chroma && (!d->oversChroma || !d->copyChroma))
        throw FilterError("block size " + std::to_string(luma.blockWidth) + "x" + std::to_string(luma.blockHeight) +
                          " is not supported with subsampled chroma.");
    return d;
}

// Creates one instance on `args` and returns its clip.
Clip CreateInstance(const VSMap *args, VSCore *core, const VSAPI *vsapi) {
    // release() gives up ownership to the host's filter instance, which mvcompensateFree later
    // ends.
    return CreateFilterClip(args, kName, mvcompensateInit, mvcompensateGetFrame, mvcompensateFree,
                            FunctionInfo(ToolkitFunction::Compensate).filterMode, CreateCompensate(args, vsapi).release(),
                            core, vsapi);
}

void VS_CC mvcompensateCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        const double thsad = ReadFloat(vsapi, in, "thsad", Arg("thsad").fallback);
        // Without thsad2 every distance has the same threshold.
        const double thsad2 = ReadFloat(vsapi, in, "thsad2", thsad);
        CreateOnVectorsOrPerDistance(
            in, out, core, vsapi, [&](const VSMap *args) { return CreateInstance(args, core, vsapi); },
            [&](VSMap *args, int k, int radius) {
                // Maps the vector clip's position in the list to a distance counted from 0 at the
                // centre: for radius 3, k = 0 to 5 gives 2, 1, 0, 0, 1, 2. The result replaces
                // thsad in the map from which the instance is then created.
                const int distance = k < radius ? radius - 1 - k : k - radius;
                vsapi->propSetFloat(args, "thsad", DistanceThreshold(thsad, thsad2, distance, radius), paReplace);
            });
    });
}

} // namespace

void mvcompensateRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::Compensate, kCompensateDoc, mvcompensateCreate, registerFunc, plugin);
}
