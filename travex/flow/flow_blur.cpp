// FlowBlur: motion blur.  Every pixel of frame n becomes the average of
// frame n's samples along its forward and backward vectors, a share `blur`
// of their length.
#include "flow/flow_blur_arguments.hpp"
#include "flow/flow_kernels.hpp"
#include "flow/pixel_vector_fields.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "vectors/vector_input.hpp"

#include <memory>
#include <optional>

namespace {

constexpr const char *kName = "FlowBlur";

// State of one filter instance, filled by mvflowblurCreate and only read by the frame callback. As
// input and fieldMaker start empty, delta() and the callback rely on both being set before the
// filter exists.
struct MVFlowBlurData {
    Clip clip;
    std::optional<VectorInput> input;  // entry 0 mvbw, entry 1 mvfw
    // Share of each vector in 256ths. The starting 64 is what the default of 50 % converts to, as
    // 200 % maps to 256.
    int blur256 = 64;
    int prec = 1;
    bool chroma = false;
    std::optional<PixelFieldMaker> fieldMaker;
    FlowBlurFunction kernel = nullptr;

    explicit MVFlowBlurData(Clip &&c) : clip(std::move(c)) {}

    // Read from the backward clip alone and applied to both sides, so the two vector clips have to
    // share one delta.
    int delta() const { return input->description(VectorInput::kBackward).deltaFrame; }
};

// Frames whose neighbours n - d and n + d do not both lie in the clip pass
// through.
bool NeighboursInClip(const MVFlowBlurData &d, int n) {
    // 64-bit sums cannot overflow near the ends of the int range. Both ends are tested for both
    // neighbours, so the sign of delta does not matter. With delta 1 and 100 frames, frames 1 to
    // 98 qualify.
    const int64_t before = int64_t(n) - d.delta(), after = int64_t(n) + d.delta();
    const int64_t frames = d.clip.vi.numFrames;
    return before >= 0 && before < frames && after >= 0 && after < frames;
}

void VS_CC mvflowblurInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVFlowBlurData *>(*instanceData);
    vsapi->setVideoInfo(&d->clip.vi, 1, node);
}

const VSFrameRef *VS_CC mvflowblurGetFrame(int n, int activationReason, void **instanceData, void **,
                                           VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVFlowBlurData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const VectorInput &input = *d->input;
        const bool inClip = NeighboursInClip(*d, n);
        if (activationReason == arInitial) {
            if (inClip) {
                // Vectors are taken from the neighbours, not from frame n: the backward vectors of
                // frame n - delta and the forward vectors of frame n + delta are the ones that
                // point at frame n.
                input.RequestVector(VectorInput::kBackward, int64_t(n) - d->delta(), frameCtx, vsapi);
                input.RequestVector(VectorInput::kForward, int64_t(n) + d->delta(), frameCtx, vsapi);
                vsapi->requestFrameFilter(n, input.finestNode(), frameCtx);
            }
            // Requested in every case, since a scene change in either vector frame shows only
            // after the fetch and then returns this frame.
            vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;

        // Must precede the vector fetches: outside the range no vector frames were requested.
        if (!inClip) return vsapi->getFrameFilter(n, d->clip.node(), frameCtx);
        const VectorFrame forward = input.FetchVector(VectorInput::kForward, int64_t(n) + d->delta(), frameCtx, vsapi);
        const VectorFrame backward =
            input.FetchVector(VectorInput::kBackward, int64_t(n) - d->delta(), frameCtx, vsapi);
        // One unusable side is enough to pass the frame through; there is no blur along a single
        // direction.
        if (!forward.usable || !backward.usable) return vsapi->getFrameFilter(n, d->clip.node(), frameCtx);

        // The samples come from frame n of the finest level, which has pel times the resolution
        // when pel is above 1. It also supplies the output's frame properties.
        FrameHandle src(vsapi->getFrameFilter(n, input.finestNode(), frameCtx), vsapi);
        FrameHandle dst(vsapi->newVideoFrame(d->clip.vi.format, d->clip.vi.width, d->clip.vi.height, src.get(), core),
                        vsapi);
        // Shift 0, as no field parity is corrected here. Both leases are held at once, because the
        // kernel reads the two fields together.
        const PixelFieldMaker::Lease b = d->fieldMaker->Make(*backward.vectors, 0);
        const PixelFieldMaker::Lease f = d->fieldMaker->Make(*forward.vectors, 0);
        const VectorGeometry &g = input.geometry();
        for (int p = 0; p < (d->chroma ? 3 : 1); p++) {
            const PixelField &fb = b->plane(p), &ff = f->plane(p);
            // One pitch stands for all four arrays. That holds because both fields come from the
            // same maker and so share one layout.
            const BlurFields fields{fb.x.get(), ff.x.get(), fb.y.get(), ff.y.get(), fb.pitch};
            const PlaneBlocks &pb = g.planes[size_t(p)];
            d->kernel(vsapi->getWritePtr(dst.writable(), p), vsapi->getStride(dst.get(), p),
                      input.FinestOrigin(src.get(), p, vsapi), vsapi->getStride(src.get(), p), fields, pb.width,
                      pb.height, d->blur256, d->prec);
        }
        return dst.release();
    });
}

void VS_CC mvflowblurFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVFlowBlurData *>(instanceData);
}

const fh::kit::Arg &Arg(std::string_view name) { return fh::kit::FindArg(kFlowBlurArgs, name); }

void VS_CC mvflowblurCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        // The unique_ptr owns the instance until the release in createFilter, so a failed check or
        // an exception on the way frees it.
        auto d = std::make_unique<MVFlowBlurData>(Clip(ReadonlyItem(in, "clip")));
        const double blur = ReadFloat(vsapi, in, "blur", Arg("blur").fallback);
        d->prec = ReadInt(vsapi, in, "prec", Arg("prec").Default<int>());
        const double thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
        const double thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
        // Checked before blur is converted to an integer below, which keeps blur256 within 0 to
        // 256.
        if (!Arg("blur").Accepts(blur)) throw FilterError("blur must be between 0 and 200 % (inclusive).");
        if (!Arg("prec").Accepts(d->prec)) throw FilterError("prec must be at least 1.");

        const Clip super = ReadonlyItem(in, "super");
        const Clip mvbw = ReadonlyItem(in, "mvbw");
        const Clip mvfw = ReadonlyItem(in, "mvfw");
        d->input.emplace(VectorInputArguments{.filterName = kName, .superUse = SuperUse::Finest,
                                              .super = super.node(), .form = VectorClips::Pair, .mvbw = mvbw.node(),
                                              .mvfw = mvfw.node(), .core = core, .thscd1 = thscd1, .thscd2 = thscd2},
                         vsapi);
        VectorInput &input = *d->input;
        input.CheckClip(d->clip.vi);

        const VectorGeometry &g = input.geometry();
        d->chroma = d->clip.vi.format->colorFamily != cmGray;
        // 200 % is the full vector, hence the divisor: 50 gives 64, 100 gives 128, and 33 gives 42
        // from 42.24.
        d->blur256 = int(blur * 256 / 200);
        const PlaneBlocks &luma = g.planes[0], &chroma = g.planes[1];
        // Unlike Flow, this uses the regular block grid and the plain plane sizes, so the field
        // pitch is the plane width without rounding or extra blocks.
        d->fieldMaker.emplace(g, d->chroma,
                              PixelFieldLayout{g.blocksX, g.blocksY, luma.width, luma.height, chroma.width,
                                               chroma.height});
        // Selected once by the base-2 logarithm of pel, since pel is fixed for the life of the
        // instance.
        d->kernel = FlowKernels().blur[g.log2Pel];

        // From here the host owns the instance and hands it back to mvflowblurFree.
        vsapi->createFilter(in, out, kName, mvflowblurInit, mvflowblurGetFrame, mvflowblurFree,
                            FunctionInfo(ToolkitFunction::FlowBlur).filterMode, 0, d.release(), core);
    });
}

} // namespace

void mvflowblurRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::FlowBlur, kFlowBlurDoc, mvflowblurCreate, registerFunc, plugin);
}
