// SCDetection: marks scene changes found in a vector clip as a frame
// property of the clip's frames.
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "vectors/scdetection_arguments.hpp"
#include "vectors/vector_input.hpp"

#include <memory>
#include <optional>

namespace {

constexpr const char *kName = "SCDetection";

// State of one filter instance, read but not changed by the frame callback. The vector input is
// optional because it is set up only after the clip has been stored.
struct MVSCDetectionData {
    Clip clip;
    std::optional<VectorInput> input;

    explicit MVSCDetectionData(Clip &&c) : clip(std::move(c)) {}
};

void VS_CC mvscdetectionInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVSCDetectionData *>(*instanceData);
    // The output has the format, length and rate of the input clip, since only frame properties
    // change.
    vsapi->setVideoInfo(&d->clip.vi, 1, node);
}

const VSFrameRef *VS_CC mvscdetectionGetFrame(int n, int activationReason, void **instanceData, void **,
                                              VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVSCDetectionData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const VectorInput &input = *d->input;
        // The host calls this function more than once per frame. The first call only requests the
        // vector frames and the clip's frame n and returns null; the work waits until all of them
        // are ready.
        if (activationReason == arInitial) {
            input.RequestVectors(n, frameCtx, vsapi);
            vsapi->requestFrameFilter(n, d->clip.node(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;

        FrameHandle src(vsapi->getFrameFilter(n, d->clip.node(), frameCtx), vsapi);
        // Frames obtained from the host are read-only, so the property goes on a copy.
        FrameHandle dst(vsapi->copyFrame(src.get(), core), vsapi);
        // Drops the source reference early; only the copy is needed from here on.
        src = FrameHandle();

        // There is a single vector clip, hence index 0. A result that is not usable is what gets
        // marked as a scene change.
        const bool scene = !input.FetchVectors(n, frameCtx, vsapi)[0].usable;
        VSMap *props = vsapi->getFramePropsRW(dst.writable());
        // Backward vectors point to a later frame, so they tell about the change after frame n,
        // and forward ones about the change before it. The property is written as 0 too, which
        // replaces any value the clip already carried.
        vsapi->propSetInt(props, input.description(0).isBackward ? "_SceneChangeNext" : "_SceneChangePrev",
                          scene ? 1 : 0, paReplace);
        // Hands the reference over to the host, so the handle must not free it.
        return dst.release();
    });
}

void VS_CC mvscdetectionFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVSCDetectionData *>(instanceData);
}

void VS_CC mvscdetectionCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        const double thscd1 = ReadFloat(vsapi, in, "thscd1", kThSCD1Arg.fallback);
        const double thscd2 = ReadFloat(vsapi, in, "thscd2", kThSCD2Arg.fallback);
        const Clip vectors = ReadonlyItem(in, "vectors");
        // Held by a unique_ptr so that a throw from the steps below still frees the instance.
        auto d = std::make_unique<MVSCDetectionData>(Clip(ReadonlyItem(in, "clip")));
        d->input.emplace(VectorInputArguments{.filterName = kName, .superUse = SuperUse::None,
                                              .vectors = vectors.node(), .thscd1 = thscd1, .thscd2 = thscd2},
                         vsapi);
        // Any format: only the lengths are compared.
        d->input->CheckClip(d->clip.vi);
        vsapi->createFilter(in, out, kName, mvscdetectionInit, mvscdetectionGetFrame, mvscdetectionFree,
                            FunctionInfo(ToolkitFunction::SCDetection).filterMode, 0, d.get(), core);
        // From createFilter on, the host owns the instance and frees it through mvscdetectionFree;
        // keeping it here would delete it twice.
        d.release();
    });
}

} // namespace

void mvscdetectionRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::SCDetection, kSCDetectionDoc, mvscdetectionCreate, registerFunc, plugin);
}
