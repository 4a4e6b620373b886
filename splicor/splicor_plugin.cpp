// Replace: passes the main clip through, except for the frames that interval
// strings give to other clips of the same format and length.
#include "framehost/plugin_kit.hpp"
#include "vsapi3.h"

#include "frame_map.hpp"
#include "intervals.hpp"
#include "splicor_arguments.hpp"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every message of the plugin starts with this name.
constexpr const char *kName = "Splicor";

// State of one Replace call. The entries of frameMap are plain copies of node or of pointers in
// clips, so they hold no reference of their own and are valid only until releaseClips runs.
struct SplicorInstance {
    VSNodeRef *node = nullptr;             // owned
    const VSVideoInfo *vi = nullptr;       // also the output description
    std::vector<VSNodeRef *> clips;        // owned, in the order of "clips"
    std::vector<VSNodeRef *> frameMap;     // per output frame, not owned
};

// Also handles an instance that was only partly built: a null node is skipped and clips may hold
// fewer nodes than were passed. Clearing both members keeps a second call from freeing a reference
// twice.
void releaseClips(SplicorInstance &d, const VSAPI *vsapi) {
    for (VSNodeRef *c : d.clips) vsapi->freeNode(c);
    d.clips.clear();
    if (d.node) vsapi->freeNode(d.node);
    d.node = nullptr;
}

// Two null formats compare equal through the pointer test, while a null and a real one do not. Two
// distinct format objects still match if their ids agree.
bool sameFormat(const VSFormat *a, const VSFormat *b) { return a == b || (a && b && a->id == b->id); }

void VS_CC splicorInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<SplicorInstance *>(*instanceData);
    vsapi->setVideoInfo(d->vi, 1, node);
}

const VSFrameRef *VS_CC splicorGetFrame(int n, int activationReason, void **instanceData, void **,
                                        VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<SplicorInstance *>(*instanceData);
    // Guards the unchecked vector access below. frameMap has one entry per output frame.
    if (n < 0 || size_t(n) >= d->frameMap.size()) {
        vsapi->setFilterError("Splicor: frame number out of range", frameCtx);
        return nullptr;
    }
    // Looked up by n alone, so the ready pass fetches from the very node that the initial pass
    // requested from.
    VSNodeRef *source = d->frameMap[size_t(n)];
    if (activationReason == arInitial) {
        vsapi->requestFrameFilter(n, source, frameCtx);
    } else if (activationReason == arAllFramesReady) {
        const VSFrameRef *src = vsapi->getFrameFilter(n, source, frameCtx);
        if (!src) return nullptr;
        // The copy is a separate reference owned by the caller, so the source reference is
        // released right after it, before the result is tested, and no path leaks it.
        VSFrameRef *dst = vsapi->copyFrame(src, core);
        vsapi->freeFrame(src);
        if (!dst) vsapi->setFilterError("Splicor: cannot copy the frame", frameCtx);
        return dst;
    }
    return nullptr;
}

// Carries the API pointer because the node references can only be given back through it. A plain
// delete would leave them held.
struct InstanceDeleter {
    const VSAPI *vsapi;
    void operator()(SplicorInstance *d) const {
        releaseClips(*d, vsapi);
        delete d;
    }
};

void VS_CC splicorFree(void *instanceData, VSCore *, const VSAPI *vsapi) {
    InstanceDeleter{vsapi}(static_cast<SplicorInstance *>(instanceData));
}

// Reads the arguments into d; throws SplicorError with the text after "Splicor: ".
void buildInstance(SplicorInstance &d, const VSMap *in, const VSAPI *vsapi) {
    // Each node is stored in d as soon as it is fetched, before any check can throw, so the
    // owner's deleter releases whatever was taken up to that point.
    d.node = vsapi->propGetNode(in, "clip", 0, nullptr);
    d.vi = vsapi->getVideoInfo(d.node);
    const int count = vsapi->propNumElements(in, "clips");
    for (int i = 0; i < count; ++i) d.clips.push_back(vsapi->propGetNode(in, "clips", i, nullptr));

    for (VSNodeRef *clip : d.clips) {
        const VSVideoInfo *ci = vsapi->getVideoInfo(clip);
        if (!ci->format || ci->width <= 0 || ci->height <= 0)
            throw splicor::SplicorError("clips with constant format and dimensions are allowed");
        // The replacement clip is known to be constant here, so a main clip of variable format or
        // size fails this comparison. Without replacement clips the loop does not run and the main
        // clip is not restricted.
        if (ci->width != d.vi->width || ci->height != d.vi->height || !sameFormat(ci->format, d.vi->format) ||
            ci->numFrames != d.vi->numFrames)
            throw splicor::SplicorError("all clips must be same format");
    }

    splicor::FrameMap map(d.vi->numFrames);
    for (int i = 0; i < int(d.clips.size()); ++i) {
        int err = 0;
        const char *text = vsapi->propGetData(in, "intervals", i, &err);
        // Each clip needs its own string. With three clips and two strings the loop fails at i =
        // 2, and the message names the index 2.
        if (err || !text) throw splicor::SplicorError("error while getting intervals for " + std::to_string(i) + " of nodes");
        int size = vsapi->propGetDataSize(in, "intervals", i, &err);
        map.assign(i, std::string_view(text, size_t(size > 0 ? size : 0)));
    }

    // Turns the source indices into nodes once, so that fetching a frame is a plain lookup. With
    // four frames and "[0:2]" for clip 0 the map becomes clips[0], clips[0], node, node.
    d.frameMap.reserve(map.sources().size());
    for (int source : map.sources()) d.frameMap.push_back(source < 0 ? d.node : d.clips[size_t(source)]);
}

void VS_CC splicorCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    fh::kit::GuardCreate(kName, out, vsapi, [&] {
        // Until release() the pointer owns the instance, so an exception from buildInstance gives
        // back the nodes already taken. After that the filter owns it and splicorFree ends it.
        std::unique_ptr<SplicorInstance, InstanceDeleter> d(new SplicorInstance, InstanceDeleter{vsapi});
        buildInstance(*d, in, vsapi);
        // fmParallel lets several frames be produced at once, which holds because splicorGetFrame
        // only reads the instance. Anything mutable added to it would need locking.
        vsapi->createFilter(in, out, "splicor", splicorInit, splicorGetFrame, splicorFree, fmParallel, 0, d.release(),
                            core);
    });
}

} // namespace

VS_EXTERNAL_API(void) VapourSynthPluginInit(VSConfigPlugin configFunc, VSRegisterFunction registerFunc, VSPlugin *plugin) {
    configFunc("org.framehost.splicor", "sp", "VapourSynth Splicor Tool", 0x30005, 1, plugin);
    registerFunc(splicor::kReplace.name.data(), fh::kit::Signature(splicor::kReplace).c_str(), splicorCreate, nullptr,
                 plugin);
}
