// BlockFPS: changes the frame rate by block motion interpolation.  Every
// block of an output frame between two source frames combines the earlier
// frame moved along the forward vectors with the later frame moved along
// the backward vectors; frames whose vectors cannot be used are a
// cross-fade (or a copy) of the two source frames.
#include "compensate/block_fetch.hpp"
#include "compensate/block_fps_arguments.hpp"
#include "compensate/compositing_kernels.hpp"
#include "compensate/compositing_tables.hpp"
#include "compensate/interpolation_tables.hpp"
#include "compensate/overlap_windows.hpp"
#include "compensate/plane_copy.hpp"
#include "flow/block_grid_planes.hpp"
#include "flow/block_masks.hpp"
#include "flow/field_geometry.hpp"
#include "flow/simple_resize.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/instance_pool.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "super/mv_group_of_frames.h"
#include "vectors/frame_rate_conversion.hpp"
#include "vectors/scene_change_arguments.hpp"
#include "vectors/vector_input.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr const char *kName = "BlockFPS";

// Pixel masks of one plane, row pitch `pitch` elements; empty where the
// mode reads none.
struct PixelMasks {
    // Enlarged from smallB, smallF and smallO in that order: the backward mask, the forward mask
    // and their scaled product.
    std::vector<double> b, f, o;
    ptrdiff_t pitch = 0;
};

// What one frame request interpolates in, sized at creation and kept for
// the next request: the pyramids bound to the two super frames, the masks
// on the extended block grid, their pixel enlargements (luma, chroma), and
// with overlap a luma-sized accumulation and one block of work samples,
// reused by each plane.  Every sample read is written by the request first.
struct InterpolationWork {
    explicit InterpolationWork(const SuperClipGeometry &g) : left(g), right(g) {}

    // Both have the same geometry and are bound anew by BindSuper in each request that
    // interpolates.
    MVGroupOfFrames left, right;
    // One value per cell of the extended grid, without row padding; smallO stays empty unless the
    // mode needs the product.
    std::vector<double> smallF, smallB, smallO;
    // Index 1 serves both U and V, which share one block layout.
    PixelMasks masks[2];
    std::vector<double> accumulation;
    std::vector<float> work;
};

// Filled once by mvblockfpsCreate and only read by frame requests, which get it through a const
// pointer. Whatever a request has to write to is leased from `works`, so nothing here may become
// per-frame state.
struct MVBlockFPSData {
    Clip clip;
    VSVideoInfo vi{};  // the output: clip's with the new rate and frame count
    std::optional<VectorInput> input;
    FlowFieldGeometry field;  // the extended grid and pitches of the pixel masks
    FrameRateConversion rate;
    int mode = 3;
    double ml = 100;
    bool blend = true;
    // Distance from the left to the right source frame, taken from the vectors; fixed-reference
    // vectors make it zero or negative.
    int deltaFrame = 1;
    int planes = 1;              // planes interpolated: 3 when the super clip carries U and V
    bool chromaFromClip = false; // the clip has chroma the super clip lacks
    // Bytes per row of the work block, not samples.
    ptrdiff_t workPitch = 0;
    std::unique_ptr<SimpleResize<double>> lumaMasks, chromaMasks;
    std::unique_ptr<OverlapWindows> lumaWindows, chromaWindows;
    // Index 0 is for luma blocks and 1 for chroma blocks; the chroma entry may be null while only
    // luma is interpolated.
    OverlapsFunction overs[2] = {};
    RealResultBlockFunction result = nullptr;
    CrossFadeFunction crossFade = nullptr;
    // Its factory keeps a raw pointer to this struct, so the struct must stay at one heap address
    // for as long as the pool exists.
    std::unique_ptr<InstancePool<InterpolationWork>> works;

    explicit MVBlockFPSData(Clip &&c) : clip(std::move(c)) {}

    const VectorGeometry &geometry() const { return input->geometry(); }
    int64_t sourceFrames() const { return clip.vi.numFrames; }
};

// Output frame n: its two source frames, clamped into the clip, and whether
// both lie inside it (fixed-reference vectors can give a right frame
// before the left one, or before the clip).
struct FramePair {
    // Not clamped, so it may name frames outside the clip.
    InterpolationPosition at;
    int left = 0, right = 0;  // clip frames L', R'
    bool inside = false;
};

// Example: 100 source frames, step 2/5 and delta 2. Output frame 247 lies at 98.8, giving left 98
// and right 100; right is clamped to 99 and inside is false, so the frame takes the Fallback path.
FramePair PairOf(const MVBlockFPSData &d, int n) {
    FramePair p;
    p.at = InterpolationPositionOf(d.rate, n, d.deltaFrame);
    const int64_t last = d.sourceFrames() - 1;
    p.left = int(std::clamp<int64_t>(p.at.left, 0, last));
    p.right = int(std::clamp<int64_t>(p.at.right, 0, last));
    // Both ends are tested through min and max because right can come before left.
    p.inside = std::min(p.at.left, p.at.right) >= 0 && std::max(p.at.left, p.at.right) <= last;
    return p;
}

// Level-0 planes of one super frame.
struct SuperPicture {
    // Held for as long as the planes are read, since the pyramid is bound to this frame's samples
    // and does not own them here.
    FrameHandle frame;
    const MVGroupOfFrames *pyramid;

    const MVPlane &plane(int p) const { return *pyramid->GetFrame(0).GetPlane(p); }
};

SuperPicture BindSuper(const MVBlockFPSData &d, int n, MVGroupOfFrames &pyramid, VSFrameContext *frameCtx,
                       const VSAPI *vsapi) {
    // Frame n must have been requested in the arInitial call, because getFrameFilter only hands
    // out frames requested there.
    SuperPicture s{FrameHandle(vsapi->getFrameFilter(n, d.input->superNode(), frameCtx), vsapi), &pyramid};
    BindSuperFrame(pyramid, d.input->superGeometry().modeYUV, s.frame.get(), vsapi);
    return s;
}

// The masks of the mode on the extended block grid, enlarged to pixels for
// luma and, when chroma is interpolated, for chroma.
void MakePixelMasks(const MVBlockFPSData &d, const MVClipBalls &forward, const MVClipBalls &backward, int t,
                    InterpolationWork &w) {
    const VectorGeometry &g = d.geometry();
    const FlowFieldGeometry &e = d.field;
    const MVClipDicks &v = d.input->description(VectorInput::kForward);
    // The small masks are packed, so the pitch equals the number of cells in a row.
    const int pitch = e.extendedBlockCountX;
    if (ModeUsesSadMasks(d.mode)) {
        // The factor shrinks as ml or the block area grows: an 8x8 block with ml 100 gives 4 /
        // 6400 = 0.000625. Since ml is a double, the whole product is computed in floating point.
        const double f = 4.0 / (v.blockSizeX * d.ml * v.blockSizeY);
        MakeSADMaskTime(forward, g.blocksX, g.blocksY, f, 1.0, g.pel, w.smallF.data(), pitch, t, e.blockStepX,
                        e.blockStepY);
        // The backward mask is made for the time left until the right frame: with t = 102 it gets
        // 154.
        MakeSADMaskTime(backward, g.blocksX, g.blocksY, f, 1.0, g.pel, w.smallB.data(), pitch, 256 - t,
                        e.blockStepX, e.blockStepY);
    } else {
        MakeVectorOcclusionMaskTime(forward, false, g.blocksX, g.blocksY, d.ml, 1.0, g.pel, w.smallF.data(), pitch,
                                    t, e.blockStepX, e.blockStepY);
        MakeVectorOcclusionMaskTime(backward, true, g.blocksX, g.blocksY, d.ml, 1.0, g.pel, w.smallB.data(), pitch,
                                    256 - t, e.blockStepX, e.blockStepY);
    }
    // The masks were made for blocksX x blocksY blocks, but the buffers span the extended grid.
    // Padding has to come before the product and the enlargement below, which read all the cells.
    CheckAndPadMaskSmall(w.smallF.data(), pitch, e.extendedBlockCountY, g.blocksX, g.blocksY);
    CheckAndPadMaskSmall(w.smallB.data(), pitch, e.extendedBlockCountY, g.blocksX, g.blocksY);
    // Dividing by 255 keeps the product on the scale of its factors: 255 * 255 gives 255, and 128
    // * 64 gives about 32.1. The loop does nothing when the mode left smallO empty.
    for (size_t i = 0; i < w.smallO.size(); i++) w.smallO[i] = w.smallF[i] * w.smallB[i] / 255;
    // Two passes cover three planes, as U and V use the same chroma mask.
    for (int p = 0; p < (d.planes == 3 ? 2 : 1); p++) {
        const SimpleResize<double> &resizer = p == 0 ? *d.lumaMasks : *d.chromaMasks;
        PixelMasks &m = w.masks[p];
        // Resize writes every sample that is read.
        const auto enlarge = [&](const std::vector<double> &small, std::vector<double> &pixels) {
            // An empty target marks a mask the mode does not read; NewInterpolationWork makes that
            // choice by leaving the buffer unsized.
            if (!pixels.empty()) resizer.Resize(pixels.data(), m.pitch, small.data(), pitch);
        };
        enlarge(w.smallF, m.f);
        enlarge(w.smallB, m.b);
        enlarge(w.smallO, m.o);
    }
}

// The buffers of InterpolationWork the mode and the geometry need.
std::unique_ptr<InterpolationWork> NewInterpolationWork(const MVBlockFPSData &d) {
    // Buffers the mode does not need stay empty, and MakePixelMasks and InterpolatePlane test for
    // exactly that. A new mode therefore has to be reflected here first.
    auto w = std::make_unique<InterpolationWork>(d.input->superGeometry());
    const VectorGeometry &g = d.geometry();
    if (ModeUsesMasks(d.mode)) {
        const FlowFieldGeometry &e = d.field;
        const size_t cells = size_t(e.extendedBlockCountX) * size_t(e.extendedBlockCountY);
        w->smallF.resize(cells);
        w->smallB.resize(cells);
        const bool product = ModeUsesOcclusionProduct(d.mode);
        if (product) w->smallO.resize(cells);
        // The mask modes show maskO alone.
        const bool sides = d.mode % 3 != 2;
        for (int p = 0; p < (d.planes == 3 ? 2 : 1); p++) {
            PixelMasks &m = w->masks[p];
            m.pitch = p == 0 ? e.fieldPitch : e.fieldPitchUV;
            // The height comes from the resizer itself, so the buffer matches the rows Resize
            // produces.
            const size_t size = size_t(m.pitch) * size_t((p == 0 ? *d.lumaMasks : *d.chromaMasks).dstHeight);
            // False for modes 2, 5 and 8, whose remainder by 3 is 2.
            if (sides) {
                m.f.resize(size);
                m.b.resize(size);
            }
            if (product) m.o.resize(size);
        }
    }
    if (g.overlap) {
        const PlaneBlocks &luma = g.planes[0];
        // The pitch is in bytes and a double takes 8, hence the division. Chroma reuses this
        // memory with its own smaller or equal pitch and height.
        w->accumulation.resize(size_t(luma.accumulationPitch / 8) * size_t(luma.coveredHeight));
        w->work.resize(size_t(d.workPitch / 4) * size_t(luma.blockHeight));
    }
    return w;
}

// The static cross-fade of the parts of plane p no block covers.
void CrossFadeEdges(const MVBlockFPSData &d, int p, uint8_t *dst, ptrdiff_t dstPitch, const MVPlane &right,
                    const MVPlane &left, int t) {
    // The covered area is a rectangle from the top left corner, so what remains is at most a strip
    // on the right and one at the bottom.
    const PlaneBlocks &b = d.geometry().planes[size_t(p)];
    const auto fade = [&](int x, int y, int w, int h) {
        // Blocks that reach the plane's edge leave a strip of no width or height, which is
        // skipped.
        if (w <= 0 || h <= 0) return;
        // The later frame is passed first, as in the other calls of this kernel; swapping the
        // sources would run the fade backwards.
        d.crossFade(dst + ptrdiff_t(y) * dstPitch + ptrdiff_t(x) * 4, dstPitch, right.ContentPointer(0, x, y),
                    right.pitch, left.ContentPointer(0, x, y), left.pitch, w, h, t);
    };
    fade(b.coveredWidth, 0, b.width - b.coveredWidth, b.coveredHeight);
    // The bottom strip takes the full width while the right one stops at coveredHeight, so the
    // corner is faded once. With 1072 of 1080 rows covered, this strip is 8 rows high.
    fade(0, b.coveredHeight, b.width, b.height - b.coveredHeight);
}

// Walks the block grid once for plane p. Without overlap each block is composed directly into dst.
// With overlap it is composed into the work block, weighted by its window and added to the
// accumulation, which becomes pixels only after the last block. Chroma planes use the luma vectors
// and scale the positions down.
void InterpolatePlane(const MVBlockFPSData &d, int p, const MVClipBalls &forward, const MVClipBalls &backward,
                      const SuperPicture &left, const SuperPicture &right, InterpolationWork &w, int t,
                      uint8_t *dst, ptrdiff_t dstPitch) {
    const VectorGeometry &g = d.geometry();
    const PlaneBlocks &pb = g.planes[size_t(p)];
    const PlaneBlocks &luma = g.planes[0];
    const int xr = p == 0 ? 1 : g.xRatioUV, yr = p == 0 ? 1 : g.yRatioUV;
    const int pel = g.pel;
    const MVPlane &l = left.plane(p), &r = right.plane(p);
    const int bw = pb.blockWidth, bh = pb.blockHeight;

    const PixelMasks &masks = w.masks[p == 0 ? 0 : 1];
    uint8_t *acc = reinterpret_cast<uint8_t *>(w.accumulation.data());
    uint8_t *workBlock = reinterpret_cast<uint8_t *>(w.work.data());
    // The overlap kernels add to what is there, and the leased memory still holds sums of an
    // earlier plane or frame. Only the area this plane uses, at its own pitch, needs clearing.
    if (g.overlap) ZeroRows(acc, pb.accumulationPitch, int64_t(pb.coveredWidth) * 8, pb.coveredHeight);
    // Null without overlap; the loop then moves on before reading it.
    const OverlapWindows *windows = p == 0 ? d.lumaWindows.get() : d.chromaWindows.get();

    for (int by = 0; by < g.blocksY; by++)
        for (int bx = 0; bx < g.blocksX; bx++) {
            const int k = by * g.blocksX + bx;
            const VectorStructure &vf = forward.block(0, k).vector, &vb = backward.block(0, k).vector;
            // Positions are built in luma pixels for every plane and divided by the chroma ratios
            // afterwards, so all planes follow the same motion.
            const int64_t x = int64_t(bx) * luma.stepX, y = int64_t(by) * luma.stepY;
            // Arithmetic shifts: the partial vectors round toward minus
            // infinity; chroma positions then divide, truncating.
            const int64_t xf = x * pel + ((int64_t(vf.x) * t) >> 8), yf = y * pel + ((int64_t(vf.y) * t) >> 8);
            // The backward vector is scaled by the remaining time. With vb.x = -5 and t = 102 this
            // is -770 >> 8 = -4, where a division would give -3. The 64-bit product keeps large
            // vector values from overflowing.
            const int64_t xb = x * pel + ((int64_t(vb.x) * (256 - t)) >> 8);
            const int64_t yb = y * pel + ((int64_t(vb.y) * (256 - t)) >> 8);
            // The earlier frame is fetched along the forward vector and the later one along the
            // backward vector. The position is still in 1/pel units of this plane, and the clamp
            // keeps the whole block inside the padded area.
            const uint8_t *mcf = ClampedPelPointer(l, xf / xr, yf / yr, bw, bh);
            const uint8_t *mcb = ClampedPelPointer(r, xb / xr, yb / yr, bw, bh);
            const int cx = int(x / xr), cy = int(y / yr);
            // One offset in elements serves all three masks, because they share a pitch.
            const ptrdiff_t m = ptrdiff_t(cy) * masks.pitch + cx;
            // Masks the mode does not read are passed as null, so no offset is ever added to the
            // data of an empty vector.
            const auto at = [m](const std::vector<double> &mask) { return mask.empty() ? nullptr : mask.data() + m; };
            const auto compose = [&](uint8_t *out, ptrdiff_t outPitch) {
                // Besides the two motion-compensated blocks, the kernel gets the blocks at the
                // same place in both frames without motion. The backward side comes first, both in
                // the sources and in the masks.
                d.result(out, outPitch, mcb, r.pitch, mcf, l.pitch, r.ContentPointer(0, cx, cy), r.pitch,
                         l.ContentPointer(0, cx, cy), l.pitch, at(masks.b), masks.pitch, at(masks.f), at(masks.o), bw,
                         bh, t);
            };
            if (!g.overlap) {
                // Pixels are floats, so a column is 4 bytes; in the accumulation below it is 8.
                compose(dst + ptrdiff_t(cy) * dstPitch + ptrdiff_t(cx) * 4, dstPitch);
                continue;
            }
            compose(workBlock, d.workPitch);
            // The window depends on where the block lies in the grid, since a block at the border
            // has no neighbour on that side to share its weight with.
            d.overs[p == 0 ? 0 : 1](acc + ptrdiff_t(cy) * pb.accumulationPitch + ptrdiff_t(cx) * 8,
                                    pb.accumulationPitch, workBlock, d.workPitch,
                                    windows->window(OverlapWindowIndex(bx, by, g.blocksX, g.blocksY)), bw);
        }
    // Writes just the covered rectangle; the strips outside it are filled by the next call, so
    // together they write the whole plane.
    if (g.overlap) ToPixels(dst, dstPitch, acc, pb.accumulationPitch, pb.coveredWidth, pb.coveredHeight);
    CrossFadeEdges(d, p, dst, dstPitch, r, l, t);
}

// Takes both chroma planes from a single source frame without blending, because there is no chroma
// in the super clip to interpolate from.
void CopyChroma(const VSFrameRef *from, VSFrameRef *dst, const VSAPI *vsapi) {
    for (int p = 1; p < 3; p++)
        CopyRows(vsapi->getWritePtr(dst, p), vsapi->getStride(dst, p), vsapi->getReadPtr(from, p),
                 vsapi->getStride(from, p), int64_t(vsapi->getFrameWidth(from, p)) * 4, vsapi->getFrameHeight(from, p));
}

const VSFrameRef *Interpolate(const MVBlockFPSData &d, const FramePair &pair, const MVClipBalls &forward,
                              const MVClipBalls &backward, VSFrameContext *frameCtx, VSCore *core,
                              const VSAPI *vsapi) {
    const int t = pair.at.time256;
    // Declared before the pictures so that it is destroyed after them: the super frames are
    // released first, and only then can another request take the pyramids bound to them.
    const InstancePool<InterpolationWork>::Lease work = d.works->Take();
    // Called only when the pair is inside the clip, so the unclamped numbers fit an int and equal
    // the frames requested in arInitial.
    const SuperPicture left = BindSuper(d, int(pair.at.left), work->left, frameCtx, vsapi);
    const SuperPicture right = BindSuper(d, int(pair.at.right), work->right, frameCtx, vsapi);
    // Size and format come from the clip, not from the super frame, which is laid out differently.
    // The super frame is given as the source of the frame properties.
    FrameHandle dst(vsapi->newVideoFrame(d.clip.vi.format, d.clip.vi.width, d.clip.vi.height, left.frame.get(), core),
                    vsapi);
    // Made once, before the loop, since every plane reads them.
    if (ModeUsesMasks(d.mode)) MakePixelMasks(d, forward, backward, t, *work);
    for (int p = 0; p < d.planes; p++)
        InterpolatePlane(d, p, forward, backward, left, right, *work, t, vsapi->getWritePtr(dst.writable(), p),
                         vsapi->getStride(dst.get(), p));
    if (d.chromaFromClip) {
        // This clip frame is available because arInitial requests it whenever the time is neither
        // 0 nor 256.
        FrameHandle clipLeft(vsapi->getFrameFilter(pair.left, d.clip.node(), frameCtx), vsapi);
        CopyChroma(clipLeft.get(), dst.writable(), vsapi);
    }
    // Ownership of the frame passes to the host.
    return dst.release();
}

// Where the vectors cannot be used: the earlier frame, or with blend the
// cross-fade of both.
const VSFrameRef *Fallback(const MVBlockFPSData &d, const FramePair &pair, VSFrameContext *frameCtx, VSCore *core,
                           const VSAPI *vsapi) {
    FrameHandle left(vsapi->getFrameFilter(pair.left, d.clip.node(), frameCtx), vsapi);
    // The source frame is handed on itself, without a copy. The right clip frame must not be
    // fetched in this case, as it was not requested.
    if (!d.blend) return left.release();
    FrameHandle right(vsapi->getFrameFilter(pair.right, d.clip.node(), frameCtx), vsapi);
    FrameHandle dst(vsapi->newVideoFrame(d.clip.vi.format, d.clip.vi.width, d.clip.vi.height, left.get(), core), vsapi);
    // With planes at 1 only luma is faded, and the chroma, if the clip has any, is copied from the
    // left frame below.
    for (int p = 0; p < d.planes; p++)
        d.crossFade(vsapi->getWritePtr(dst.writable(), p), vsapi->getStride(dst.get(), p),
                    vsapi->getReadPtr(right.get(), p), vsapi->getStride(right.get(), p),
                    vsapi->getReadPtr(left.get(), p), vsapi->getStride(left.get(), p),
                    vsapi->getFrameWidth(left.get(), p), vsapi->getFrameHeight(left.get(), p), pair.at.time256);
    if (d.chromaFromClip) CopyChroma(left.get(), dst.writable(), vsapi);
    return dst.release();
}

// Announces the converted rate and length, so the host asks for output frame numbers rather than
// source ones.
void VS_CC mvblockfpsInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVBlockFPSData *>(*instanceData);
    vsapi->setVideoInfo(&d->vi, 1, node);
}

// The host calls this twice for a frame: first to request the inputs, then, once they are ready,
// to build the output. The conditions of the two phases have to match, since the second may only
// fetch what the first requested.
const VSFrameRef *VS_CC mvblockfpsGetFrame(int n, int activationReason, void **instanceData, void **,
                                           VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVBlockFPSData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        // Depends on nothing but n and the fixed settings, so both calls reach the same pair and
        // time.
        const FramePair pair = PairOf(*d, n);
        const int t = pair.at.time256;
        const VectorInput &input = *d->input;
        if (activationReason == arInitial) {
            // The output falls exactly on a source frame, so neither vectors nor super frames are
            // needed. For example, when the rate doubles, every even output frame is passed
            // through.
            if (t == 0 || t == 256) {
                vsapi->requestFrameFilter(t == 0 ? pair.left : pair.right, d->clip.node(), frameCtx);
                return nullptr;
            }
            if (pair.inside) {
                // The forward vectors belong to the right frame and the backward vectors to the
                // left one, so each set is requested at the frame it was stored with.
                input.RequestVector(VectorInput::kForward, pair.at.right, frameCtx, vsapi);
                input.RequestVector(VectorInput::kBackward, pair.at.left, frameCtx, vsapi);
                vsapi->requestFrameFilter(pair.left, input.superNode(), frameCtx);
                // The two can be the same frame when the delta is 0, and one request is enough
                // then.
                if (pair.right != pair.left) vsapi->requestFrameFilter(pair.right, input.superNode(), frameCtx);
            }
            // Requested even when interpolation looks possible: whether the vectors are usable is
            // known only after they are fetched, and Fallback needs these frames if they are not.
            vsapi->requestFrameFilter(pair.left, d->clip.node(), frameCtx);
            if (d->blend && pair.right != pair.left) vsapi->requestFrameFilter(pair.right, d->clip.node(), frameCtx);
            return nullptr;
        }
        // Other activation reasons, such as an error, produce no frame.
        if (activationReason != arAllFramesReady) return nullptr;

        if (t == 0) return vsapi->getFrameFilter(pair.left, d->clip.node(), frameCtx);
        if (t == 256) return vsapi->getFrameFilter(pair.right, d->clip.node(), frameCtx);
        if (pair.inside) {
            const VectorFrame forward = input.FetchVector(VectorInput::kForward, pair.at.right, frameCtx, vsapi);
            const VectorFrame backward = input.FetchVector(VectorInput::kBackward, pair.at.left, frameCtx, vsapi);
            // Both directions are needed, so one unusable set sends the frame to Fallback. The two
            // vector frames stay in scope until Interpolate returns, which reads blocks from them.
            if (forward.usable && backward.usable)
                return Interpolate(*d, pair, *forward.vectors, *backward.vectors, frameCtx, core, vsapi);
        }
        return Fallback(*d, pair, frameCtx, core, vsapi);
    });
}

// Ends the ownership that mvblockfpsCreate handed over with d.release().
void VS_CC mvblockfpsFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVBlockFPSData *>(instanceData);
}

const fh::kit::Arg &Arg(std::string_view name) { return fh::kit::FindArg(kBlockFPSArgs, name); }

// Checks the arguments, derives the geometry, picks the kernels and only then creates the filter.
// The order matters: the rate needs the clip, the windows and mask resizers need the vectors'
// geometry, and the work factory reads all of it.
void VS_CC mvblockfpsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        // Until the release below, this pointer frees everything when one of the checks throws.
        auto d = std::make_unique<MVBlockFPSData>(Clip(ReadonlyItem(in, "clip")));
        const int64_t num = ReadInt64(vsapi, in, "num", Arg("num").Default<int64_t>());
        const int64_t den = ReadInt64(vsapi, in, "den", Arg("den").Default<int64_t>());
        d->mode = ReadInt(vsapi, in, "mode", Arg("mode").Default<int>());
        d->ml = ReadFloat(vsapi, in, "ml", Arg("ml").fallback);
        d->blend = ReadBool(vsapi, in, "blend", Arg("blend").Default<bool>());
        const double thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
        const double thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
        // Must come before the mode is used as an index into the kernel table.
        if (!Arg("mode").Accepts(d->mode)) throw FilterError("mode must be between 0 and 8 (inclusive).");

        const Clip super = ReadonlyItem(in, "super");
        const Clip mvbw = ReadonlyItem(in, "mvbw");
        const Clip mvfw = ReadonlyItem(in, "mvfw");
        d->input.emplace(VectorInputArguments{.filterName = kName,
                                              .super = super.node(),
                                              .form = VectorClips::Pair,
                                              .mvbw = mvbw.node(),
                                              .mvfw = mvfw.node(),
                                              .thscd1 = thscd1,
                                              .thscd2 = thscd2},
                         vsapi);
        const VSVideoInfo &vi = d->clip.vi;
        // Also refuses rates that would give more frames than a clip can hold, which is why the
        // count can be narrowed to int further down.
        d->rate = ConvertFrameRate(vi.fpsNum, vi.fpsDen, num, den, vi.numFrames);
        d->input->CheckClip(vi);

        const MVClipDicks &v = d->input->description(VectorInput::kForward);
        const VectorGeometry &g = d->geometry();
        const SuperClipGeometry &sp = d->input->superGeometry();
        d->deltaFrame = v.deltaFrame;
        d->planes = sp.hasChroma() ? vi.format->numPlanes : 1;
        // Only a three-plane clip with a luma-only super clip needs this; a clip without chroma
        // has nothing to copy.
        d->chromaFromClip = d->planes == 1 && vi.format->numPlanes == 3;
        const CompositingTables &tables = compositingTables();
        d->overs[0] = FindOverlaps(tables, v.blockSizeX, v.blockSizeY);
        // Looked up even if only luma is interpolated; a null result is an error just when chroma
        // blocks will really be composed.
        d->overs[1] = FindOverlaps(tables, g.planes[1].blockWidth, g.planes[1].blockHeight);
        if (!d->overs[0]) throw MVException("Invalid motion vector clip.");
        if (d->planes == 3 && !d->overs[1])
            throw FilterError("block size " + std::to_string(v.blockSizeX) + "x" + std::to_string(v.blockSizeY) +
                              " is not supported with subsampled chroma.");
        // Rounds the row up to a multiple of 16 samples at 4 bytes each: a width of 8 gives 16
        // samples or 64 bytes, and 24 gives 32 samples or 128 bytes.
        d->workPitch = ptrdiff_t((v.blockSizeX + 15) & ~15) * 4;
        if (g.overlap) {
            d->lumaWindows = std::make_unique<OverlapWindows>(v.blockSizeX, v.blockSizeY, v.overlapX, v.overlapY);
            if (d->planes == 3) {
                // Chroma overlaps are scaled along with the block size, so these windows cannot be
                // shared with luma.
                const PlaneBlocks &c = g.planes[1];
                d->chromaWindows = std::make_unique<OverlapWindows>(c.blockWidth, c.blockHeight, c.overlapX, c.overlapY);
            }
        }
        if (ModeUsesMasks(d->mode)) {
            // Stored in the struct as well, since NewInterpolationWork and MakePixelMasks read the
            // same geometry later.
            const FlowFieldGeometry &e = d->field = FlowFieldGeometryOf(v);
            d->lumaMasks = std::make_unique<SimpleResize<double>>(e.extendedWidth, e.extendedHeight,
                                                                  e.extendedBlockCountX, e.extendedBlockCountY, 0, 0, 0);
            if (d->planes == 3)
                d->chromaMasks = std::make_unique<SimpleResize<double>>(
                    e.extendedWidthUV, e.extendedHeightUV, e.extendedBlockCountX, e.extendedBlockCountY, 0, 0, 0);
        }
        const InterpolationTables &kernels = interpolationTables();
        d->result = kernels.results[d->mode];
        d->crossFade = kernels.crossFade;
        // The captured pointer stays valid after d.release(), because the struct does not move and
        // owns the pool itself.
        d->works = std::make_unique<InstancePool<InterpolationWork>>(
            [data = d.get()] { return NewInterpolationWork(*data); });
        // Format and size stay those of the clip; only the rate and the length are replaced.
        d->vi = vi;
        d->vi.fpsNum = d->rate.num;
        d->vi.fpsDen = d->rate.den;
        d->vi.numFrames = int(d->rate.frames);

        // Copied out now because d no longer points to the struct once it has been released.
        const FrameRateConversion rate = d->rate;
        // A separate map receives the bare filter, so that only the retimed clip ends up in `out`.
        MapHandle created(vsapi->createMap(), vsapi);
        // From here on the host owns the struct and frees it through mvblockfpsFree.
        vsapi->createFilter(in, created.get(), kName, mvblockfpsInit, mvblockfpsGetFrame, mvblockfpsFree,
                            FunctionInfo(ToolkitFunction::BlockFPS).filterMode, 0, d.release(), core);
        // A failed creation is reported in the map rather than thrown, so it has to be read before
        // the node is taken out.
        if (const char *error = vsapi->getError(created.get())) throw std::runtime_error(error);
        const NodeHandle filter(vsapi->propGetNode(created.get(), "clip", 0, nullptr), vsapi);
        const NodeHandle cached = RetimedClip(filter.get(), rate, core, vsapi);
        // The map holds its own reference to the node, so the local handles can release theirs on
        // return.
        vsapi->propSetNode(out, "clip", cached.get(), paAppend);
    });
}

} // namespace

void mvblockfpsRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::BlockFPS, kBlockFPSDoc, mvblockfpsCreate, registerFunc, plugin);
}
