// Flow: warps the picture of the reference frame onto frame n pixel by
// pixel along the vectors enlarged to a per-pixel field; with a multi-vector
// clip, one warp per distance, interleaved around a centre clip.
#include "flow/field_geometry.hpp"
#include "flow/flow_arguments.hpp"
#include "flow/flow_kernels.hpp"
#include "flow/pixel_vector_fields.hpp"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "vectors/field_parity.hpp"
#include "vectors/per_distance.hpp"
#include "vectors/vector_input.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr const char *kName = "Flow";

// State of one filter instance. CreateFlow fills it, the frame callbacks read it through a const
// pointer, and mvflowFree deletes it. The optionals start empty because their contents can be
// built only once the arguments have been read; the callbacks dereference them without a test, so
// both must be set before the filter is created.
struct MVFlowData {
    Clip clip;
    std::optional<VectorInput> input;
    // Share of each vector to apply, in 256ths: 0 for none, 256 for the full length.
    int time256 = 256;
    int mode = 0;
    bool fields = false;
    FieldOrder fieldOrder;
    bool chroma = false;  // not Gray: planes 1 and 2 are warped too
    float chromaFill = 0.0f;  // mode 1: what positions nothing reaches hold
    std::optional<PixelFieldMaker> fieldMaker;
    FlowFunction kernel = nullptr;

    explicit MVFlowData(Clip &&c) : clip(std::move(c)) {}
};

// The reference frame of output frame n when it lies in the clip; every
// other frame passes clip frame n through.
std::optional<int> Reference(const MVFlowData &d, int n) {
    // Compared as a 64-bit number, so that a reference far outside the clip is rejected before it
    // is narrowed to int.
    const int64_t nref = d.input->ReferenceFrame(0, n);
    if (nref < 0 || nref >= d.clip.vi.numFrames) return std::nullopt;
    return int(nref);
}

// Sets a float plane to one value, stride padding included. The stride is in bytes, hence the
// division by 4, and the plane is filled as a single run of stride times height.
void FillPlane(VSFrameRef *f, int p, float value, const VSAPI *vsapi) {
    const ptrdiff_t pitch = vsapi->getStride(f, p);
    float *row = reinterpret_cast<float *>(vsapi->getWritePtr(f, p));
    std::fill(row, row + pitch / 4 * vsapi->getFrameHeight(f, p), value);
}

// Produces the warped frame for a reference inside the clip and usable vectors; the caller has
// checked both. Each finest frame fetched here must have been requested by mvflowGetFrame in its
// arInitial call. The caller owns the returned frame.
const VSFrameRef *Warp(const MVFlowData &d, int n, int nref, const VectorFrame &vectors, VSFrameContext *frameCtx,
                       VSCore *core, const VSAPI *vsapi) {
    const VectorInput &input = *d.input;
    const VectorGeometry &g = input.geometry();
    FrameHandle ref(vsapi->getFrameFilter(nref, input.finestNode(), frameCtx), vsapi);
    // The reference frame is passed as the property source, so the output carries its frame
    // properties rather than those of clip frame n.
    FrameHandle dst(vsapi->newVideoFrame(d.clip.vi.format, d.clip.vi.width, d.clip.vi.height, ref.get(), core),
                    vsapi);

    int shift = 0;
    // The same condition decides in mvflowGetFrame whether finest frame n is requested. The two
    // must stay in step, or this fetches a frame that was never asked for.
    if (NeedsFieldShift(d.fields, g.pel, n, nref)) {
        FrameHandle current(vsapi->getFrameFilter(n, input.finestNode(), frameCtx), vsapi);
        const std::optional<int> s = FieldShift(d.fieldOrder, g.pel, n, current.get(), nref, ref.get(), vsapi);
        if (!s) throw FilterError("_Field property not found in super frame. Therefore, you must pass tff argument.");
        shift = *s;
    }
    // The lease stays in scope over the whole loop, because the kernel reads field pointers
    // obtained through it.
    const PixelFieldMaker::Lease fields = d.fieldMaker->Make(*vectors.vectors, shift);

    const int planes = d.chroma ? 3 : 1;
    for (int p = 0; p < planes; p++) {
        // Mode 1 scatters reference pixels, so some output positions may receive nothing and would
        // keep the uninitialised contents of the new frame. The fill has to come before the kernel
        // runs.
        if (d.mode == 1) FillPlane(dst.writable(), p, p == 0 ? 1.0f : d.chromaFill, vsapi);
        const PixelField &field = fields->plane(p);
        const PlaneBlocks &b = g.planes[size_t(p)];
        // Source and destination strides are in bytes as the host gives them. The field may be
        // larger than the plane; the kernel is given the plane's own width and height.
        d.kernel(vsapi->getWritePtr(dst.writable(), p), vsapi->getStride(dst.get(), p),
                 input.FinestOrigin(ref.get(), p, vsapi), vsapi->getStride(ref.get(), p), field.x.get(), field.pitch,
                 field.y.get(), field.pitch, b.width, b.height, d.time256);
    }
    return dst.release();
}

void VS_CC mvflowInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVFlowData *>(*instanceData);
    vsapi->setVideoInfo(&d->clip.vi, 1, node);
}

const VSFrameRef *VS_CC mvflowGetFrame(int n, int activationReason, void **instanceData, void **,
                                       VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVFlowData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const VectorInput &input = *d->input;
        // Computed the same way in both activations, so the frames requested first match those
        // fetched later.
        const std::optional<int> nref = Reference(*d, n);
        if (activationReason == arInitial) {
            // Requested even without a valid reference, since FetchVectors below runs before the
            // reference is tested.
            input.RequestVectors(n, frameCtx, vsapi);
            if (!nref) {
                vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
            } else {
                // Finest frame n is read only for its field parity.
                const bool current = NeedsFieldShift(d->fields, input.geometry().pel, n, *nref);
                // Both branches request the same frames, the lower frame number first. Clip frame
                // n is among them even when a reference exists, because a scene change is known
                // only after the vectors have arrived and then returns that frame.
                if (n < *nref) {
                    vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
                    if (current) vsapi->requestFrameFilter(n, input.finestNode(), frameCtx);
                    vsapi->requestFrameFilter(*nref, input.finestNode(), frameCtx);
                } else {
                    vsapi->requestFrameFilter(*nref, input.finestNode(), frameCtx);
                    if (current) vsapi->requestFrameFilter(n, input.finestNode(), frameCtx);
                    vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
                }
            }
            return nullptr;
        }
        // Only the call with all requested frames ready may fetch them; other activations produce
        // nothing.
        if (activationReason != arAllFramesReady) return nullptr;

        const VectorFrames frames = input.FetchVectors(n, frameCtx, vsapi);
        // The only place where the pass-through is decided. Past it, nref holds a value and the
        // vectors are usable, as Warp expects.
        if (!frames[0].usable || !nref) return vsapi->getFrameFilter(n, d->clip.node(), frameCtx);
        return Warp(*d, n, *nref, frames[0], frameCtx, core, vsapi);
    });
}

void VS_CC mvflowFree(void *instanceData, VSCore *, const VSAPI *) { delete static_cast<MVFlowData *>(instanceData); }

const fh::kit::Arg &Arg(std::string_view name) { return fh::kit::FindArg(kFlowArgs, name); }

// One instance from an argument map; throws FilterError.
std::unique_ptr<MVFlowData> CreateFlow(const VSMap *in, VSCore *core, const VSAPI *vsapi) {
    // Held by a unique_ptr until CreateInstance releases it, so an exception from any check below
    // frees the half-built instance.
    auto d = std::make_unique<MVFlowData>(Clip(ReadonlyItem(in, "clip")));
    const double time = ReadFloat(vsapi, in, "time", Arg("time").fallback);
    d->mode = ReadInt(vsapi, in, "mode", Arg("mode").Default<int>());
    d->fields = ReadBool(vsapi, in, "fields", Arg("fields").Default<bool>());
    const double thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
    const double thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
    d->fieldOrder = ReadFieldOrder(vsapi, in);
    // The range tests come before the conversion and the table lookup they protect: time256 then
    // lies in 0 to 256, and mode is one of the two listed values.
    if (!Arg("time").Accepts(time)) throw FilterError("time must be between 0 and 100 % (inclusive).");
    if (!Arg("mode").Accepts(d->mode)) throw FilterError("mode must be 0 or 1.");
    // Truncated, not rounded: 50 % gives 128, and 33 % gives 84 from 84.48.
    d->time256 = int(time * 256 / 100);

    const Clip super = ReadonlyItem(in, "super");
    const Clip vectors = ReadonlyItem(in, "vectors");
    d->input.emplace(VectorInputArguments{.filterName = kName, .superUse = SuperUse::Finest, .super = super.node(),
                                          .vectors = vectors.node(), .core = core, .thscd1 = thscd1,
                                          .thscd2 = thscd2},
                     vsapi);
    VectorInput &input = *d->input;
    // Runs before the format pointer is dereferenced below; the host leaves that pointer null for
    // a clip of varying format.
    input.CheckClip(d->clip.vi);

    const VectorGeometry &g = input.geometry();
    const VSFormat &f = *d->clip.vi.format;
    d->chroma = f.colorFamily != cmGray;
    // Float YUV chroma is centred on 0, so 0.0 is neutral there. The RGB planes 1 and 2 take the
    // same 1.0 as plane 0.
    d->chromaFill = f.colorFamily == cmRGB ? 1.0f : 0.0f;
    const FlowFieldGeometry grid = FlowFieldGeometryOf(input.description(0));
    // The fields are laid out for the extended grid, whose blocks reach the right and bottom
    // picture edges even where the regular grid stops short. Pitches and heights are given
    // separately for luma and chroma.
    d->fieldMaker.emplace(g, d->chroma,
                          PixelFieldLayout{grid.extendedBlockCountX, grid.extendedBlockCountY, grid.fieldPitch,
                                           grid.extendedHeight, grid.fieldPitchUV, grid.extendedHeightUV});
    const FlowKernelTable &kernels = FlowKernels();
    // Each kernel table is indexed by the base-2 logarithm of pel: pel 1 uses entry 0, pel 2 entry
    // 1, pel 4 entry 2.
    d->kernel = (d->mode == 0 ? kernels.fetch : kernels.shift)[g.log2Pel];
    return d;
}

Clip CreateInstance(const VSMap *args, VSCore *core, const VSAPI *vsapi) {
    // Ownership passes to the filter here, and mvflowFree is the matching delete.
    return CreateFilterClip(args, kName, mvflowInit, mvflowGetFrame, mvflowFree,
                            FunctionInfo(ToolkitFunction::Flow).filterMode, CreateFlow(args, core, vsapi).release(),
                            core, vsapi);
}

// The lambda takes its own argument map, so one call can build several instances, one per vector
// distance, each from a different map. Nothing may therefore be read from the outer map inside
// CreateInstance.
void VS_CC mvflowCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        CreateOnVectorsOrPerDistance(in, out, core, vsapi,
                                     [&](const VSMap *args) { return CreateInstance(args, core, vsapi); });
    });
}

} // namespace

void mvflowRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::Flow, kFlowDoc, mvflowCreate, registerFunc, plugin);
}
