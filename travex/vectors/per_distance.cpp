#include "vectors/per_distance.hpp"

#include "plugin/arguments.h"
#include "plugin/host_handles.h"

void InterleavePerDistance(const VSMap *in, VSMap *out, const Clip &vectors, int clipFrames, Clip cclip,
                           VSCore *core, const VSAPI *vsapi,
                           const std::function<Clip(VSMap *args, int k, int radius)> &makeInstance) {
    const int radius = vectors.vi.numFrames / clipFrames / 2;
    const int cycle = 2 * radius;
    VaporPlugin stdPlugin = VaporCore(core)["std"];
    ClipList list;
    const auto instance = [&](int k) {
        Clip single = stdPlugin["SelectEvery"]("clip", vectors, "cycle", int32_t(cycle), "offsets", int64_t(k));
        MapHandle args(vsapi->createMap(), vsapi);
        CopyArguments(vsapi, in, args.get());
        vsapi->propSetNode(args.get(), "vectors", single.node(), paReplace);
        list.push_back(makeInstance(args.get(), k, radius));
    };
    for (int k = 0; k < radius; k++) instance(k);
    list.push_back(std::move(cclip));
    for (int k = radius; k < cycle; k++) instance(k);
    Clip result = stdPlugin["Interleave"]("clips", list);
    vsapi->propSetNode(out, "clip", result.node(), paAppend);
}
