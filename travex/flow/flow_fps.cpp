// FlowFPS: a clip at a new frame rate, every output frame interpolated
// between its two source frames along per-pixel vector fields (or that
// source frame itself when it falls on one).  The vector fields depend only
// on the pair of source frames, so they are kept in the instance and made
// again only when the pair changes; that needs the host to make one frame
// of an instance at a time (mode 200).
#include "flow/flow_inter_arguments.hpp"
#include "flow/flow_inter_kernels.hpp"
#include "flow/flow_interpolation.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "vectors/frame_rate_conversion.hpp"
#include "vectors/vector_input.hpp"

#include <string_view>
#include <algorithm>
#include <memory>

namespace {

constexpr const char *kName = "FlowFPS";
constexpr int kBackward = VectorInput::kBackward, kForward = VectorInput::kForward;
// No pair of source frames has its fields in the buffers.
constexpr int64_t kNoPair = -1000;

// Everything except buffers and the two keys is set in mvflowfpsCreate and only read while frames
// are made.
struct MVFlowFPSData {
    NodeHandle clip;
    VSVideoInfo vi{};                  // the output's
    // The source's own info, kept apart from vi because InClip and Nearest must count source
    // frames, whose number can differ from the output's.
    const VSVideoInfo *clipVi = nullptr;
    std::unique_ptr<VectorInput> input;
    int64_t num = 25, den = 1;
    int mask = 2;
    double ml = 100;
    bool blend = true;
    double thscd1 = 400, thscd2 = 130;
    bool chroma = false;
    FrameRateConversion rate;
    std::unique_ptr<FlowInterpolation> interpolation;
    FlowInterFunction kernel = nullptr;   // of mask 0 and 1; the fallback of mask 2
    FlowInterFunction extra = nullptr;
    // Written by the production step, which the host runs for one frame at a time.
    InterpolationBuffers buffers;
    int64_t forwardKey = kNoPair;    // nleft of the pair whose VXF, VYF are in the buffers
    int64_t backwardKey = kNoPair;   // nright of the pair whose VXB, VYB are

    int deltaFrame() const { return input->description(kBackward).deltaFrame; }
    bool InClip(int64_t k) const { return k >= 0 && k < clipVi->numFrames; }
    int Nearest(int64_t k) const { return int(std::clamp<int64_t>(k, 0, clipVi->numFrames - 1)); }
};

// Makes the frame when a source position lies outside the clip or the vectors of the pair are
// unusable. It reads d.clip, not the super's finest level, and relies on the arInitial branch
// having requested the same frames, so a change to what is fetched here has to be mirrored there.
const VSFrameRef *Fallback(const MVFlowFPSData &d, const InterpolationPosition &at, VSFrameContext *frameCtx,
                           VSCore *core, const VSAPI *vsapi) {
    FrameHandle earlier(vsapi->getFrameFilter(d.Nearest(at.left), d.clip.get(), frameCtx), vsapi);
    if (!d.blend) return earlier.release();
    FrameHandle later(vsapi->getFrameFilter(d.Nearest(at.right), d.clip.get(), frameCtx), vsapi);
    // Passing earlier makes the output inherit its frame properties.
    FrameHandle dst(vsapi->newVideoFrame(d.vi.format, d.vi.width, d.vi.height, earlier.get(), core), vsapi);
    d.interpolation->CrossFade(earlier.get(), later.get(), at.time256, d.chroma, dst.writable(), vsapi);
    return dst.release();
}

// The fields of a parsed vector frame into the instance's buffers, unless
// they hold those of this pair already.  The key says nothing while the
// buffers are being written, so a failure halfway cannot leave it wrong.
void KeepField(MVFlowFPSData &d, int64_t &key, int64_t pair, const MVClipBalls &vectors, PixelVectorField &field) {
    // A pair is never negative here, because Interpolate runs only with both frames inside the
    // clip, so kNoPair cannot match and the first call builds the field.
    if (key == pair) return;
    key = kNoPair;
    d.interpolation->BuildField(vectors, d.buffers.scratch, field);
    key = pair;
}

// Needs both positions inside the clip. The vectors are judged first, so unusable ones lead to
// Fallback before a buffer is touched and the kept fields stay valid for a later frame.
const VSFrameRef *Interpolate(MVFlowFPSData &d, const InterpolationPosition &at, VSFrameContext *frameCtx,
                              VSCore *core, const VSAPI *vsapi) {
    const VectorInput &input = *d.input;
    // Forward vectors point to the earlier frame and backward vectors to the later one, so source
    // frames 10 and 11 are joined by the forward set of 11 and the backward set of 10.
    const VectorFrame forward = input.FetchVector(kForward, at.right, frameCtx, vsapi);
    const VectorFrame backward = input.FetchVector(kBackward, at.left, frameCtx, vsapi);
    if (!forward.usable || !backward.usable) return Fallback(d, at, frameCtx, core, vsapi);

    FrameHandle earlier(vsapi->getFrameFilter(int(at.left), input.finestNode(), frameCtx), vsapi);
    FrameHandle later(vsapi->getFrameFilter(int(at.right), input.finestNode(), frameCtx), vsapi);
    FrameHandle dst(vsapi->newVideoFrame(d.vi.format, d.vi.width, d.vi.height, earlier.get(), core), vsapi);
    const FlowInterpolation &interpolation = *d.interpolation;
    InterpolationBuffers &b = d.buffers;
    const int t = at.time256;
    // The backward field is keyed by the right frame and the forward one by the left. Between 10
    // and 11 the keys become 11 and 10, and further output frames in that gap skip both builds.
    KeepField(d, d.backwardKey, at.right, *backward.vectors, b.b);
    // The masks depend on the time position as well, so they are built for each interpolated frame
    // and have no key. Each gets the share by which the kernels displace along its field: at t =
    // 64, 192 for the backward mask and 64 for the forward one.
    interpolation.BuildOcclusionMask(*backward.vectors, true, d.ml, 256 - t, b.scratch, b.mB);
    KeepField(d, d.forwardKey, at.left, *forward.vectors, b.f);
    interpolation.BuildOcclusionMask(*forward.vectors, false, d.ml, t, b.scratch, b.mF);

    bool extra = false;
    if (d.mask == 2) {
        // These two sets lead outward from the pair and were requested only for mask 2. If either
        // is unusable, just the median is dropped; the frame is still interpolated with d.kernel.
        const VectorFrame forwardOfLeft = input.FetchVector(kForward, at.left, frameCtx, vsapi);
        const VectorFrame backwardOfRight = input.FetchVector(kBackward, at.right, frameCtx, vsapi);
        extra = forwardOfLeft.usable && backwardOfRight.usable;
        if (extra) {
            interpolation.BuildField(*forwardOfLeft.vectors, b.scratch, b.ff);
            interpolation.BuildField(*backwardOfRight.vectors, b.scratch, b.bb);
        }
    }
    // Kernel and flag must switch together: the Extra kernel reads the farther fields, which hold
    // this frame's data only when extra is true.
    interpolation.Interpolate(extra ? d.extra : d.kernel, b, extra, earlier.get(), later.get(), t, dst.writable(),
                              vsapi);
    return dst.release();
}

void VS_CC mvflowfpsInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVFlowFPSData *>(*instanceData);
    vsapi->setVideoInfo(&d->vi, 1, node);
}

const VSFrameRef *VS_CC mvflowfpsGetFrame(int n, int activationReason, void **instanceData, void **,
                                          VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    // Not const, since Interpolate rewrites the kept fields and their keys in the instance.
    auto *d = static_cast<MVFlowFPSData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        // Worked out anew at each activation from the same inputs, so the requests and the later
        // fetches agree without per-frame data.
        const InterpolationPosition at = InterpolationPositionOf(d->rate, n, d->deltaFrame());
        const bool interpolate = d->InClip(at.left) && d->InClip(at.right);
        if (activationReason == arInitial) {
            // The output time meets a source frame, so that one frame is enough. The side chosen
            // has to match the two returns after arAllFramesReady.
            if (at.time256 == 0 || at.time256 == 256) {
                vsapi->requestFrameFilter(d->Nearest(at.time256 == 0 ? at.left : at.right), d->clip.get(), frameCtx);
                return nullptr;
            }
            if (interpolate) {
                const VectorInput &input = *d->input;
                if (d->mask == 2) input.RequestVector(kForward, at.left, frameCtx, vsapi);
                input.RequestVector(kForward, at.right, frameCtx, vsapi);
                input.RequestVector(kBackward, at.left, frameCtx, vsapi);
                if (d->mask == 2) input.RequestVector(kBackward, at.right, frameCtx, vsapi);
                vsapi->requestFrameFilter(int(at.left), input.finestNode(), frameCtx);
                vsapi->requestFrameFilter(int(at.right), input.finestNode(), frameCtx);
            }
            // Requested even when interpolation is planned, because the vectors can be judged only
            // once they have arrived and Fallback may then need these. Without blend it returns
            // the earlier frame alone, so the later one is not asked for.
            vsapi->requestFrameFilter(d->Nearest(at.left), d->clip.get(), frameCtx);
            if (d->blend) vsapi->requestFrameFilter(d->Nearest(at.right), d->clip.get(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;
        // On a source frame, the frame itself.
        if (at.time256 == 0) return vsapi->getFrameFilter(d->Nearest(at.left), d->clip.get(), frameCtx);
        if (at.time256 == 256) return vsapi->getFrameFilter(d->Nearest(at.right), d->clip.get(), frameCtx);
        // A pair can reach past the clip: with 100 frames, left 99 and right 100 come here,
        // Nearest turns 100 into 99, and a blend fades frame 99 with itself.
        if (!interpolate) return Fallback(*d, at, frameCtx, core, vsapi);
        return Interpolate(*d, at, frameCtx, core, vsapi);
    });
}

void VS_CC mvflowfpsFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVFlowFPSData *>(instanceData);
}

void VS_CC mvflowfpsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        auto d = std::make_unique<MVFlowFPSData>();
        auto arg = [](std::string_view name) -> const fh::kit::Arg & { return fh::kit::FindArg(kFlowFPSArgs, name); };
        d->num = ReadInt64(vsapi, in, "num", arg("num").Default<int64_t>());
        d->den = ReadInt64(vsapi, in, "den", arg("den").Default<int64_t>());
        d->mask = ReadInt(vsapi, in, "mask", arg("mask").Default<int>());
        d->ml = ReadFloat(vsapi, in, "ml", kMlArg.fallback);
        d->blend = ReadBool(vsapi, in, "blend", arg("blend").Default<bool>());
        d->thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
        d->thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
        if (!arg("mask").Accepts(d->mask)) throw FilterError("mask must be 0, 1, or 2.");
        // Written as a negation so that NaN is refused too.
        if (!(d->ml > 0)) throw FilterError("ml must be greater than 0.");

        d->input = OpenVectorPair(kName, in, core, d->thscd1, d->thscd2, vsapi);
        d->clip = ReadClip(vsapi, in, "clip");
        d->clipVi = d->clip.videoInfo();
        const VSVideoInfo &clip = *d->clipVi;
        d->rate = ConvertFrameRate(clip.fpsNum, clip.fpsDen, d->num, d->den, clip.numFrames);

        const VectorInput &input = *d->input;
        const MVClipDicks &bw = input.description(kBackward);
        const SuperClipGeometry &sp = input.superGeometry();
        const VSVideoInfo &superVi = input.superInfo();
        if (clip.width != bw.width || clip.height != bw.height)
            throw FilterError("inconsistent source and vector frame size.");
        // The super's width must be the picture plus padding on both sides: 1920 with hpad 16
        // needs a super 1952 wide.
        if (bw.height != sp.height || bw.width != superVi.width - 2 * sp.hpad)
            throw FilterError("wrong source or super clip frame size.");
        // The finest clip is addressed with the vectors' pel and padding.
        const VSVideoInfo &finest = *vsapi->getVideoInfo(input.finestNode());
        // The vectors' own padding has to describe the same super. Its height is only a lower
        // bound: 1080 rows with vPadding 16 need at least 1112. At pel 2 a super 1952 wide needs a
        // finest clip 3904 wide. The 64-bit casts keep the sums and products from overflowing.
        if (int64_t(bw.width) + 2 * int64_t(bw.hPadding) != superVi.width ||
            int64_t(sp.height) + 2 * int64_t(bw.vPadding) > superVi.height ||
            int64_t(finest.width) != int64_t(bw.pel) * superVi.width)
            throw FilterError("inconsistent clips frame size! Incomprehensible error messages are the best, right?");
        d->input->CheckClip(clip);

        // A copy, so that the new rate and length leave the source's info behind clipVi as it was.
        d->vi = clip;
        d->vi.fpsNum = d->rate.num;
        d->vi.fpsDen = d->rate.den;
        d->vi.numFrames = int(d->rate.frames);
        d->chroma = clip.format->numPlanes == 3;
        d->interpolation = std::make_unique<FlowInterpolation>(bw, d->chroma);
        d->buffers = d->interpolation->NewBuffers(d->mask == 2);
        // Masks 0 and 2 both take Simple here; for mask 2 it serves only the frames whose farther
        // vectors are unusable.
        const FlowInterKind kind = d->mask == 1 ? FlowInterKind::Inter : FlowInterKind::Simple;
        d->kernel = FindFlowInter(FlowInterKernels(), kind, bw.pel);
        d->extra = FindFlowInter(FlowInterKernels(), FlowInterKind::Extra, bw.pel);
        // Copied out because d is empty after the release below, while RetimedClip still needs the
        // rate.
        const FrameRateConversion rate = d->rate;

        // The filter goes into a map of its own first, so that its node can pass through
        // RetimedClip and only the result reaches out.
        MapHandle created(vsapi->createMap(), vsapi);
        vsapi->createFilter(in, created.get(), kName, mvflowfpsInit, mvflowfpsGetFrame, mvflowfpsFree,
                            FunctionInfo(ToolkitFunction::FlowFPS).filterMode, 0, d.release(), core);
        // createFilter reports failure through the map, not by a return value; throwing brings it
        // to GuardCreate like the argument errors.
        if (const char *error = vsapi->getError(created.get())) throw FilterError(error);
        const NodeHandle filter(vsapi->propGetNode(created.get(), "clip", 0, nullptr), vsapi);
        const NodeHandle cached = RetimedClip(filter.get(), rate, core, vsapi);
        vsapi->propSetNode(out, "clip", cached.get(), paReplace);
    });
}

} // namespace

void mvflowfpsRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::FlowFPS, kFlowFPSDoc, mvflowfpsCreate, registerFunc, plugin);
}
