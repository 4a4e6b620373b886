// Mask: one value per block of vector frame n (vector length, SAD,
// occlusion or a vector component), enlarged to picture size and written
// into the planes of a frame of the clip's format; a constant at scene
// changes.
#include "flow/mask_arguments.hpp"
#include "flow/mask_values.hpp"
#include "flow/simple_resize.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/instance_pool.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "vectors/vector_input.hpp"

#include <algorithm>
#include <string_view>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr const char *kName = "Mask";

// The block values of one frame request, sized at creation and kept for the
// next request: u (and v for BothInChroma) per block, and the doubles the
// SAD and occlusion masks are made in.
struct BlockValues {
    // v stays empty unless the kind is BothInChroma, and scratch stays empty unless it is Sad or
    // Occlusion, so the code for other kinds must not touch them.
    std::vector<float> u, v;
    std::vector<double> scratch;
};

// One filter instance, filled in stages by mvmaskCreate: ReadArguments sets the value parameters
// and ysc, then the vector input is made, then TakeGeometry adds sizes, resizers and the buffer
// pool. Frame requests see it as const and write only to leased BlockValues and the new frame.
struct MVMaskData {
    Clip clip;
    std::optional<VectorInput> input;
    std::optional<SimpleResize<float>> lumaResizer;
    std::optional<SimpleResize<float>> chromaResizer;   // made for Gray clips too
    bool isGray = false;
    MaskValueParameters values;
    float ysc = 0;
    int width = 0, height = 0;
    int widthUV = 0, heightUV = 0;
    // The part of each plane that the resizers write; where it is smaller than the plane,
    // ExtendMaskPlane fills the rest.
    int coveredWidth = 0, coveredHeight = 0;
    int coveredWidthUV = 0, coveredHeightUV = 0;
    std::unique_ptr<InstancePool<BlockValues>> blockValues;

    explicit MVMaskData(Clip &&c) : clip(std::move(c)) {}
};

float *PlaneRow(const FrameHandle &f, int plane, int y, const VSAPI *vsapi) {
    return reinterpret_cast<float *>(vsapi->getWritePtr(f.writable(), plane) + vsapi->getStride(f.get(), plane) * y);
}

// Turns the byte stride into a pitch in floats, for example 2560 into 640. The cast keeps the
// division signed, since sizeof yields an unsigned type.
ptrdiff_t PitchOf(const VSFrameRef *f, int plane, const VSAPI *vsapi) {
    return vsapi->getStride(f, plane) / ptrdiff_t(sizeof(float));
}

// Goes row by row because the two planes may have different strides. Source and destination may be
// two planes of one frame, as when plane 1 is repeated in plane 2.
void CopyPlane(const FrameHandle &dst, int dstPlane, const VSFrameRef *src, int srcPlane, int width, int height,
               const VSAPI *vsapi) {
    const uint8_t *s = vsapi->getReadPtr(src, srcPlane);
    const ptrdiff_t sp = vsapi->getStride(src, srcPlane);
    for (int y = 0; y < height; y++) std::memcpy(PlaneRow(dst, dstPlane, y, vsapi), s + sp * y, size_t(width) * 4);
}

// Plane p resized from the block values `grid` and extended to the plane.
void ResizePlane(const MVMaskData &d, const FrameHandle &dst, int plane, const std::vector<float> &grid,
                 const VSAPI *vsapi) {
    const bool luma = plane == 0;
    float *out = PlaneRow(dst, plane, 0, vsapi);
    const ptrdiff_t pitch = PitchOf(dst.get(), plane, vsapi);
    (luma ? *d.lumaResizer : *d.chromaResizer).Resize(out, pitch, grid.data(), d.values.blockCountX);
    if (luma) ExtendMaskPlane(out, pitch, d.coveredWidth, d.coveredHeight, d.width, d.height);
    else ExtendMaskPlane(out, pitch, d.coveredWidthUV, d.coveredHeightUV, d.widthUV, d.heightUV);
}

void SceneChange(const MVMaskData &d, const FrameHandle &dst, const VSFrameRef *src, const VSAPI *vsapi) {
    // For BothInChroma the first plane carries the clip's own picture, so it is copied here too
    // and only the chroma planes get ysc. A Gray clip of that kind keeps its samples unchanged.
    if (d.values.kind == MaskKind::BothInChroma) CopyPlane(dst, 0, src, 0, d.width, d.height, vsapi);
    else FillMaskPlane(PlaneRow(dst, 0, 0, vsapi), PitchOf(dst.get(), 0, vsapi), d.width, d.height, d.ysc);
    if (d.isGray) return;
    for (int p = 1; p < 3; p++)
        FillMaskPlane(PlaneRow(dst, p, 0, vsapi), PitchOf(dst.get(), p, vsapi), d.widthUV, d.heightUV, d.ysc);
}

void VS_CC mvmaskInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVMaskData *>(*instanceData);
    vsapi->setVideoInfo(&d->clip.vi, 1, node);
}

const VSFrameRef *VS_CC mvmaskGetFrame(int n, int activationReason, void **instanceData, void **,
                                       VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVMaskData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const VectorInput &input = *d->input;
        if (activationReason == arInitial) {
            // Both inputs must be requested in this first call; VapourSynth calls again with
            // arAllFramesReady once they are available, and only then can they be fetched.
            input.RequestVectors(n, frameCtx, vsapi);
            vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;

        FrameHandle src(vsapi->getFrameFilter(n, d->clip.node(), frameCtx), vsapi);
        // src is passed as the property source, so the new frame takes over its frame properties.
        FrameHandle dst(vsapi->newVideoFrame(d->clip.vi.format, d->width, d->height, src.get(), core), vsapi);
        const VectorFrames frames = input.FetchVectors(n, frameCtx, vsapi);
        if (!frames[0].usable) {
            SceneChange(*d, dst, src.get(), vsapi);
            return dst.release();
        }

        const bool both = d->values.kind == MaskKind::BothInChroma;
        // The buffers may still hold values of an earlier request. MaskBlockValues overwrites
        // every block of u, and of v for BothInChroma, so nothing carries over into this frame.
        const InstancePool<BlockValues>::Lease values = d->blockValues->Take();
        const std::vector<float> &u = values->u, &v = values->v;
        MaskBlockValues(*frames[0].vectors, d->values, values->u.data(), values->v.data(), values->scratch.data());

        if (both) CopyPlane(dst, 0, src.get(), 0, d->width, d->height, vsapi);
        else ResizePlane(*d, dst, 0, u, vsapi);
        if (!d->isGray) {
            // Plane 1 is made from the same u at chroma size. For the single-value kinds plane 2
            // would be identical, so it is copied from the finished plane 1 instead of being
            // resized again, which is why plane 1 comes first.
            ResizePlane(*d, dst, 1, u, vsapi);
            if (both) ResizePlane(*d, dst, 2, v, vsapi);
            else CopyPlane(dst, 2, dst.get(), 1, d->widthUV, d->heightUV, vsapi);
        }
        return dst.release();
    });
}

void VS_CC mvmaskFree(void *instanceData, VSCore *, const VSAPI *) { delete static_cast<MVMaskData *>(instanceData); }

// The checks on the arguments alone, in their order.
void ReadArguments(MVMaskData &d, const VSMap *in, const VSAPI *vsapi, double &thscd1, double &thscd2) {
    // Defaults and ranges are looked up in kMaskArgs, so the checks and the documentation share
    // one set of numbers.
    auto arg = [](std::string_view name) -> const fh::kit::Arg & { return fh::kit::FindArg(kMaskArgs, name); };
    const double ml = ReadFloat(vsapi, in, "ml", arg("ml").fallback);
    const double gamma = ReadFloat(vsapi, in, "gamma", arg("gamma").fallback);
    const int64_t kind = ReadInt64(vsapi, in, "kind", arg("kind").Default<int64_t>());
    // time is read as optional because its table entry gives no numeric fallback; leaving it out
    // means 100 percent, set below as time256 = 256.
    const std::optional<double> time = ReadOptionalFloat(vsapi, in, "time");
    if (time && !arg("time").Accepts(*time)) throw FilterError("time must be between 0.0 and 100.0 (inclusive).");
    d.ysc = float(ReadFloat(vsapi, in, "ysc", arg("ysc").fallback));
    thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
    thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
    if (!arg("gamma").Accepts(gamma)) throw FilterError("gamma must not be negative.");
    // Index 4 is the kind entry, so an argument inserted before it means changing this index. The
    // check ties the accepted range to the number of MaskKind values, which the cast below relies
    // on.
    static_assert(kMaskArgs[4].high == kMaskKindCount - 1);
    if (!arg("kind").Accepts(double(kind))) throw FilterError("kind must 0, 1, 2, 3, 4, or 5.");
    // Written as a negation so that NaN is refused as well; ml is a divisor below.
    if (!(ml > 0)) throw FilterError("ml must be greater than 0.");

    MaskValueParameters &p = d.values;
    p.kind = MaskKind(kind);
    p.gamma = gamma;
    p.normFactor = 1 / ml;
    p.normFactor2 = p.normFactor * p.normFactor;
    // MaskBlockValues keeps the length squared, so halving gamma in the exponent spares a square
    // root.
    p.halfGamma = 0.5 * gamma;
    // Percent to 256ths, truncated: 50 gives 128, 33 gives 84 (from 84.48) and 100 gives 256.
    p.time256 = time ? int(*time * 256 / 100) : 256;
}

// Sizes from the vector clip, which must describe the clip.
void TakeGeometry(MVMaskData &d) {
    const MVClipDicks &v = d.input->description(0);
    const VSVideoInfo &vi = d.clip.vi;
    d.isGray = vi.format->numPlanes == 1;
    if (vi.width != v.width || vi.height != v.height)
        throw FilterError("clip and vectors must have the same frame size.");
    // The chroma planes are written with the vectors' ratios.
    if (!d.isGray && (v.xRatioUV != 1 << vi.format->subSamplingW || v.yRatioUV != 1 << vi.format->subSamplingH))
        throw FilterError("clip and vectors must have the same subsampling.");
    d.input->CheckClip(vi);

    const PlaneBlocks &luma = d.input->geometry().planes[0], &chroma = d.input->geometry().planes[1];
    MaskValueParameters &p = d.values;
    p.isBackward = v.isBackward;
    p.pel = v.pel;
    p.blockCountX = v.blockCountX;
    p.blockCountY = v.blockCountY;
    p.blockSizeX = v.blockSizeX;
    p.blockSizeY = v.blockSizeY;
    p.blockStepX = luma.stepX;
    p.blockStepY = luma.stepY;
    d.width = vi.width;
    d.height = vi.height;
    d.widthUV = chroma.width;
    d.heightUV = chroma.height;
    d.coveredWidth = luma.coveredWidth;
    d.coveredHeight = luma.coveredHeight;
    d.coveredWidthUV = chroma.coveredWidth;
    d.coveredHeightUV = chroma.coveredHeight;
    d.lumaResizer.emplace(d.coveredWidth, d.coveredHeight, p.blockCountX, p.blockCountY, 0, 0, 0);
    d.chromaResizer.emplace(d.coveredWidthUV, d.coveredHeightUV, p.blockCountX, p.blockCountY, 0, 0, 0);
    const size_t cells = size_t(p.blockCountX) * size_t(p.blockCountY);
    const bool both = p.kind == MaskKind::BothInChroma;
    const bool masks = p.kind == MaskKind::Sad || p.kind == MaskKind::Occlusion;
    // The pool keeps this function after TakeGeometry has returned, so it captures its three
    // values by copy and refers to no local.
    d.blockValues = std::make_unique<InstancePool<BlockValues>>([cells, both, masks] {
        auto values = std::make_unique<BlockValues>();
        values->u.resize(cells);
        values->v.resize(both ? cells : 0);
        values->scratch.resize(masks ? cells : 0);
        return values;
    });
}

void VS_CC mvmaskCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        auto d = std::make_unique<MVMaskData>(Clip(ReadonlyItem(in, "clip")));
        const VSVideoInfo &vi = d->clip.vi;
        // PlaneRow and CopyPlane treat each sample as a 4-byte float, and all sizes are fixed at
        // creation, so other formats and variable dimensions are refused.
        if (!IsSinglePrecisionConstant(&vi) || vi.format->bitsPerSample != 32)
            throw FilterError("input clip must be single precision, with constant dimensions.");
        double thscd1 = 400, thscd2 = 130;
        ReadArguments(*d, in, vsapi, thscd1, thscd2);
        const Clip vectors = ReadonlyItem(in, "vectors");
        try {
            d->input.emplace(VectorInputArguments{.filterName = kName, .superUse = SuperUse::None,
                                                  .vectors = vectors.node(), .thscd1 = thscd1, .thscd2 = thscd2},
                             vsapi);
        } catch (const MVException &e) {
            // The reader's messages stand alone, without the function name.
            vsapi->setError(out, e.what());
            // Leaves only the lambda: createFilter is not reached, and the unique_ptr frees the
            // unfinished instance.
            return;
        }
        TakeGeometry(*d);
        vsapi->createFilter(in, out, kName, mvmaskInit, mvmaskGetFrame, mvmaskFree,
                            FunctionInfo(ToolkitFunction::Mask).filterMode, 0, d.get(), core);
        // Once createFilter has the pointer, mvmaskFree deletes the instance, so the unique_ptr
        // must let go. Releasing only now lets an exception thrown earlier free it.
        d.release();
    });
}

} // namespace

void mvmaskRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::Mask, kMaskDoc, mvmaskCreate, registerFunc, plugin);
}
