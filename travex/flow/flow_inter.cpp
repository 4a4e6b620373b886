// FlowInter: the picture at a time position between frame n and frame
// n + delta, both frames warped along per-pixel vector fields and trusted
// pixel by pixel through occlusion masks; a median against the farther
// vector pair where it is usable; a cross-fade (or frame n) where the
// vectors cannot be used.
#include "flow/flow_inter_arguments.hpp"
#include "flow/flow_inter_kernels.hpp"
#include "flow/flow_interpolation.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/instance_pool.h"
#include "plugin/registration.h"
#include "vectors/vector_input.hpp"

#include <string_view>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr const char *kName = "FlowInter";
constexpr int kBackward = VectorInput::kBackward, kForward = VectorInput::kForward;

// Set up in mvflowinterCreate and read-only while frames are made; a frame writes its fields and
// masks into buffers leased from the pool, so frames in flight do not overwrite each other's.
struct MVFlowInterData {
    NodeHandle clip;
    const VSVideoInfo *vi = nullptr;
    std::unique_ptr<VectorInput> input;
    double time = 50, ml = 100;
    bool blend = true;
    double thscd1 = 400, thscd2 = 130;
    int time256 = 128;
    bool chroma = false;
    // Must stay declared above the pool: the pool's factory refers to this object, and members are
    // destroyed in reverse order.
    std::unique_ptr<FlowInterpolation> interpolation;
    FlowInterFunction inter = nullptr, extra = nullptr;
    // Each frame in flight leases its own buffers; once every worker has
    // made one, frames allocate nothing.
    std::unique_ptr<InstancePool<InterpolationBuffers>> buffers;

    // Added in 64 bits, so a large delta cannot wrap before InClip has judged the result.
    int64_t Reference(int n) const { return int64_t(n) + input->description(kBackward).deltaFrame; }
    bool InClip(int64_t k) const { return k >= 0 && k < vi->numFrames; }
    // The second frame of the cross-fade: nref, or the nearest frame of the clip.
    int FadeFrame(int64_t nref) const { return int(std::clamp<int64_t>(nref, 0, std::max(vi->numFrames - 1, 0))); }
};

// Serves a reference outside the clip as well as unusable vectors. With 100 frames and delta 1,
// frame 99 has nref 100, which FadeFrame turns back into 99, so frame 99 is faded with itself.
// Without blend the source frame is passed on and no new one is made.
const VSFrameRef *Fallback(const MVFlowInterData &d, int n, int64_t nref, VSFrameContext *frameCtx, VSCore *core,
                           const VSAPI *vsapi) {
    FrameHandle earlier(vsapi->getFrameFilter(n, d.clip.get(), frameCtx), vsapi);
    if (!d.blend) return earlier.release();
    FrameHandle later(vsapi->getFrameFilter(d.FadeFrame(nref), d.clip.get(), frameCtx), vsapi);
    FrameHandle dst(vsapi->newVideoFrame(d.vi->format, d.vi->width, d.vi->height, earlier.get(), core), vsapi);
    d.interpolation->CrossFade(earlier.get(), later.get(), d.time256, d.chroma, dst.writable(), vsapi);
    return dst.release();
}

void VS_CC mvflowinterInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVFlowInterData *>(*instanceData);
    vsapi->setVideoInfo(d->vi, 1, node);
}

const VSFrameRef *VS_CC mvflowinterGetFrame(int n, int activationReason, void **instanceData, void **,
                                            VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVFlowInterData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const VectorInput &input = *d->input;
        const int64_t nref = d->Reference(n);
        // A reference outside the clip (past its end, or before its start
        // for vectors to a fixed frame) has nothing to interpolate with.
        const bool interpolate = d->InClip(nref);
        if (activationReason == arInitial) {
            // The requests have to cover whatever the second pass may fetch. All four vector sets
            // are asked for at once, as none can be judged before it arrives.
            if (interpolate) {
                input.RequestVector(kForward, n, frameCtx, vsapi);
                input.RequestVector(kForward, nref, frameCtx, vsapi);
                input.RequestVector(kBackward, n, frameCtx, vsapi);
                input.RequestVector(kBackward, nref, frameCtx, vsapi);
                vsapi->requestFrameFilter(n, input.finestNode(), frameCtx);
                vsapi->requestFrameFilter(int(nref), input.finestNode(), frameCtx);
            }
            // Needed by Fallback, which can still be chosen after the vectors have arrived, so
            // these are requested in both cases.
            vsapi->requestFrameFilter(n, d->clip.get(), frameCtx);
            vsapi->requestFrameFilter(d->FadeFrame(nref), d->clip.get(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;
        if (!interpolate) return Fallback(*d, n, nref, frameCtx, core, vsapi);

        // These two sets join the pair: the forward set of nref points back to n, the backward set
        // of n points on to nref. Both are needed, since the kernels blend a sample displaced
        // along each.
        const VectorFrame forward = input.FetchVector(kForward, nref, frameCtx, vsapi);
        const VectorFrame backward = input.FetchVector(kBackward, n, frameCtx, vsapi);
        if (!forward.usable || !backward.usable) return Fallback(*d, n, nref, frameCtx, core, vsapi);

        FrameHandle earlier(vsapi->getFrameFilter(n, input.finestNode(), frameCtx), vsapi);
        FrameHandle later(vsapi->getFrameFilter(int(nref), input.finestNode(), frameCtx), vsapi);
        FrameHandle dst(vsapi->newVideoFrame(d->vi->format, d->vi->width, d->vi->height, earlier.get(), core), vsapi);
        const FlowInterpolation &interpolation = *d->interpolation;
        // Taken after the last way into Fallback, so faded frames occupy no buffers. The lease has
        // to outlive the Interpolate call, which reads what is built into b below.
        const auto lease = d->buffers->Take();
        InterpolationBuffers &b = *lease;
        const int t = d->time256;
        interpolation.BuildField(*backward.vectors, b.scratch, b.b);
        interpolation.BuildField(*forward.vectors, b.scratch, b.f);
        // The backward mask gets 256 - t and the forward one t, the same shares by which the
        // kernels displace along those fields: with time 25, t is 64 and the shares are 192 and
        // 64.
        interpolation.BuildOcclusionMask(*backward.vectors, true, d->ml, 256 - t, b.scratch, b.mB);
        interpolation.BuildOcclusionMask(*forward.vectors, false, d->ml, t, b.scratch, b.mF);

        // The farther pair: frame n toward n − delta, nref toward nref + delta.
        const VectorFrame forwardOfN = input.FetchVector(kForward, n, frameCtx, vsapi);
        const VectorFrame backwardOfRef = input.FetchVector(kBackward, nref, frameCtx, vsapi);
        // The median takes a further candidate from each side, so one unusable set rules it out.
        // The frame is then still interpolated, with d->inter.
        const bool extra = forwardOfN.usable && backwardOfRef.usable;
        if (extra) {
            interpolation.BuildField(*forwardOfN.vectors, b.scratch, b.ff);
            interpolation.BuildField(*backwardOfRef.vectors, b.scratch, b.bb);
        }
        // A leased buffer may still hold another frame's farther fields, so the Extra kernel and
        // the flag may be used only when both were built above.
        interpolation.Interpolate(extra ? d->extra : d->inter, b, extra, earlier.get(), later.get(), t,
                                  dst.writable(), vsapi);
        return dst.release();
    });
}

void VS_CC mvflowinterFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVFlowInterData *>(instanceData);
}

void VS_CC mvflowinterCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        auto d = std::make_unique<MVFlowInterData>();
        auto arg = [](std::string_view name) -> const fh::kit::Arg & { return fh::kit::FindArg(kFlowInterArgs, name); };
        d->time = ReadFloat(vsapi, in, "time", arg("time").fallback);
        d->ml = ReadFloat(vsapi, in, "ml", kMlArg.fallback);
        d->blend = ReadBool(vsapi, in, "blend", arg("blend").Default<bool>());
        d->thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
        d->thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
        if (!arg("time").Accepts(d->time)) throw FilterError("time must be between 0 and 100 % (inclusive).");
        if (!(d->ml > 0)) throw FilterError("ml must be greater than 0.");

        d->input = OpenVectorPair(kName, in, core, d->thscd1, d->thscd2, vsapi);
        d->clip = ReadClip(vsapi, in, "clip");
        d->vi = d->clip.videoInfo();
        d->input->CheckClip(*d->vi);

        const MVClipDicks &bw = d->input->description(kBackward);
        d->chroma = d->vi->format->numPlanes == 3;
        // Percent to 256ths, truncated: 50 gives 128, 33 gives 84 (from 84.48) and 100 gives 256.
        d->time256 = int(d->time * 256 / 100);
        d->interpolation = std::make_unique<FlowInterpolation>(bw, d->chroma);
        d->inter = FindFlowInter(FlowInterKernels(), FlowInterKind::Inter, bw.pel);
        d->extra = FindFlowInter(FlowInterKernels(), FlowInterKind::Extra, bw.pel);
        // The factory captures the FlowInterpolation object, not d, so it stays valid after
        // d.release(). It passes true for each set because any frame may turn out to use the
        // farther fields.
        d->buffers = std::make_unique<InstancePool<InterpolationBuffers>>([&interpolation = *d->interpolation] {
            return std::make_unique<InterpolationBuffers>(interpolation.NewBuffers(true));
        });
        // The instance now belongs to the host, and mvflowinterFree deletes it. The node goes
        // straight into out, as rate and length are those of clip.
        vsapi->createFilter(in, out, kName, mvflowinterInit, mvflowinterGetFrame, mvflowinterFree,
                            FunctionInfo(ToolkitFunction::FlowInter).filterMode, 0, d.release(), core);
    });
}

} // namespace

void mvflowinterRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::FlowInter, kFlowInterDoc, mvflowinterCreate, registerFunc, plugin);
}
