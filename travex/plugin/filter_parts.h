// Making the filters of one instance type: the filter of one instance, and
// the interleave of one filter per part for functions that split their
// work (a radius, a multi-vector clip).  Each part is made on its own
// argument map, as a fresh call would make it.
#pragma once

#include "plugin/arguments.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/vapor_core.h"

#include <memory>
#include <stdexcept>

// Copies every clip, integer and float argument of `in` into a fresh map,
// lets `adjust` change it, and has `create` make the part's filter on a
// fresh output map.  Returns the part's clip; raises the error `create`
// left on the output map.  Both maps are freed on every path.
template <typename Adjust, typename Create>
Clip CreatePart(const VSMap *in, const VSAPI *vsapi, Adjust &&adjust, Create &&create) {
    MapHandle args(vsapi->createMap(), vsapi);
    MapHandle result(vsapi->createMap(), vsapi);
    CopyArguments(vsapi, in, args.get());
    adjust(args.get());
    create(args.get(), result.get());
    if (const char *error = vsapi->getError(result.get())) throw std::runtime_error(error);
    return Clip(vsapi->propGetNode(result.get(), "clip", 0, nullptr));
}

// The filters of a toolkit function whose instance record holds its
// output's `vi` and releases what it holds in its destructor.
template <typename Instance>
class InstanceFilter {
public:
    constexpr InstanceFilter(ToolkitFunction f, VSFilterGetFrame getFrame) : function(f), getFrame(getFrame) {}

    // The filter of `instance` on `in`; its clip goes to `out` as "clip".
    // The host owns the instance from the call on.
    void Create(const VSMap *in, VSMap *out, std::unique_ptr<Instance> instance, VSCore *core,
                const VSAPI *vsapi) const {
        const ToolkitFunctionInfo &info = FunctionInfo(function);
        vsapi->createFilter(in, out, info.name, Init, getFrame, Free, info.filterMode, 0, instance.release(), core);
    }

    // For part i = 0 .. parts - 1 the filter of make(args), args being a copy
    // of `in` that adjust(i, args) changed; their interleave goes to `out`
    // as "clip".  Throws with the text of the first failure.
    template <typename Adjust, typename Make>
    void CreateInterleaved(const VSMap *in, VSMap *out, int parts, Adjust &&adjust, Make &&make, VSCore *core,
                           const VSAPI *vsapi) const {
        VaporPlugin stdPlugin = VaporCore(core)["std"];
        ClipList clips;
        for (int i = 0; i < parts; ++i)
            clips.push_back(CreatePart(
                in, vsapi, [&](VSMap *args) { adjust(i, args); },
                [&](const VSMap *args, VSMap *result) { Create(args, result, make(args), core, vsapi); }));
        Clip interleaved = stdPlugin["Interleave"]("clips", clips);
        vsapi->propSetNode(out, "clip", interleaved.node(), paAppend);
    }

private:
    static void VS_CC Init(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
        vsapi->setVideoInfo(&static_cast<const Instance *>(*instanceData)->vi, 1, node);
    }
    static void VS_CC Free(void *instanceData, VSCore *, const VSAPI *) { delete static_cast<Instance *>(instanceData); }

    ToolkitFunction function;
    VSFilterGetFrame getFrame;
};
