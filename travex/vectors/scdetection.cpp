// SCDetection: marks scene changes found in a vector clip as a frame
// property of the clip's frames.
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "vectors/mv_clip_balls.hpp"
#include "vectors/mv_clip_dicks.hpp"

#include <memory>

namespace {

constexpr const char *kName = "SCDetection";

struct MVSCDetectionData {
    NodeHandle clip;
    const VSVideoInfo *vi = nullptr;
    NodeHandle vectors;
    double thscd1 = 400;
    double thscd2 = 130;
    std::unique_ptr<MVClipDicks> description;
};

void VS_CC mvscdetectionInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVSCDetectionData *>(*instanceData);
    vsapi->setVideoInfo(d->vi, 1, node);
}

const VSFrameRef *VS_CC mvscdetectionGetFrame(int n, int activationReason, void **instanceData, void **,
                                              VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const MVSCDetectionData *>(*instanceData);
    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        if (activationReason == arInitial) {
            vsapi->requestFrameFilter(n, d->vectors.get(), frameCtx);
            vsapi->requestFrameFilter(n, d->clip.get(), frameCtx);
            return nullptr;
        }
        if (activationReason != arAllFramesReady) return nullptr;

        FrameHandle src(vsapi->getFrameFilter(n, d->clip.get(), frameCtx), vsapi);
        FrameHandle dst(vsapi->copyFrame(src.get(), core), vsapi);
        src = FrameHandle();

        MVClipBalls balls(d->description.get(), vsapi);
        {
            FrameHandle vectors(vsapi->getFrameFilter(n, d->vectors.get(), frameCtx), vsapi);
            balls.Update(vectors.get());
        }
        const bool scene = balls.isSceneChange();
        VSMap *props = vsapi->getFramePropsRW(dst.writable());
        vsapi->propSetInt(props, d->description->isBackward ? "_SceneChangeNext" : "_SceneChangePrev", scene ? 1 : 0,
                          paReplace);
        return dst.release();
    });
}

void VS_CC mvscdetectionFree(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<MVSCDetectionData *>(instanceData);
}

void VS_CC mvscdetectionCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        auto d = std::make_unique<MVSCDetectionData>();
        d->thscd1 = ReadFloat(vsapi, in, "thscd1", 400);
        d->thscd2 = ReadFloat(vsapi, in, "thscd2", 130);
        d->vectors = ReadClip(vsapi, in, "vectors");
        d->description = std::make_unique<MVClipDicks>(d->vectors.get(), d->thscd1, d->thscd2, vsapi);
        d->clip = ReadClip(vsapi, in, "clip");
        d->vi = d->clip.videoInfo();
        // Every output frame asks for the vector frame of the same number.
        if (d->vectors.videoInfo()->numFrames < d->vi->numFrames)
            throw FilterError("vectors clip has fewer frames than clip.");
        vsapi->createFilter(in, out, kName, mvscdetectionInit, mvscdetectionGetFrame, mvscdetectionFree,
                            FunctionInfo(ToolkitFunction::SCDetection).filterMode, 0, d.get(), core);
        d.release();
    });
}

} // namespace

void mvscdetectionRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(ToolkitFunction::SCDetection, mvscdetectionCreate, registerFunc, plugin);
}
