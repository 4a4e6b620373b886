/*
 * Lets a filter written for one vector clip also accept a clip that interleaves several. With
 * equal frame counts one instance is made; otherwise one is made per offset and their outputs are
 * interleaved around the centre clip. CreateFilterClip is a helper that runs createFilter on a
 * private map and takes the node out.
 */
#include "vectors/per_distance.hpp"

#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/host_handles.h"

#include <stdexcept>

void CreateOnVectorsOrPerDistance(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi,
                                  const std::function<Clip(const VSMap *args)> &makeInstance,
                                  const std::function<void(VSMap *args, int k, int radius)> &adjust) {
    const Clip clip = ReadonlyItem(in, "clip");
    const Clip vectors = ReadonlyItem(in, "vectors");
    int error = 0;
    VSNodeRef *cnode = vsapi->propGetNode(in, "cclip", 0, &error);
    // Either branch yields a reference of its own, which the Clip then holds.
    Clip cclip(error ? vsapi->cloneNodeRef(clip.node()) : cnode);
    if (clip.vi.numFrames <= 0) throw FilterError("the input clip must have a known length.");
    if (vectors.vi.numFrames == clip.vi.numFrames) {
        const Clip single = makeInstance(in);
        vsapi->propSetNode(out, "clip", single.node(), paAppend);
        return;
    }

    // For 100 frames and 400 vector frames, 400 / 100 / 2 gives radius 2 and a cycle of 4.
    const int radius = vectors.vi.numFrames / clip.vi.numFrames / 2;
    const int cycle = 2 * radius;
    VaporPlugin stdPlugin = VaporCore(core)["std"];
    ClipList list;
    const auto instance = [&](int k) {
        Clip single = stdPlugin["SelectEvery"]("clip", vectors, "cycle", int32_t(cycle), "offsets", int64_t(k));
        MapHandle args(vsapi->createMap(), vsapi);
        // Each instance works on its own copy, so replacing "vectors" leaves the caller's map as
        // it was.
        CopyArguments(vsapi, in, args.get());
        vsapi->propSetNode(args.get(), "vectors", single.node(), paReplace);
        if (adjust) adjust(args.get(), k, radius);
        list.push_back(makeInstance(args.get()));
    };
    for (int k = 0; k < radius; k++) instance(k);
    // The order of the list is the order of the output: with radius 2, each group of five frames
    // has the centre clip third.
    list.push_back(std::move(cclip));
    for (int k = radius; k < cycle; k++) instance(k);
    Clip result = stdPlugin["Interleave"]("clips", list);
    vsapi->propSetNode(out, "clip", result.node(), paAppend);
}

Clip CreateFilterClip(const VSMap *args, const char *name, VSFilterInit init, VSFilterGetFrame getFrame,
                      VSFilterFree free, int filterMode, void *instance, VSCore *core, const VSAPI *vsapi) {
    MapHandle result(vsapi->createMap(), vsapi);
    vsapi->createFilter(args, result.get(), name, init, getFrame, free, filterMode, 0, instance, core);
    // The exception copies the text, which belongs to the map that is freed on the way out.
    if (const char *error = vsapi->getError(result.get())) throw std::runtime_error(error);
    return Clip(vsapi->propGetNode(result.get(), "clip", 0, nullptr));
}
