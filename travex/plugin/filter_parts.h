// Functions that build one filter per part of a multi-vector clip make each
// part on its own argument map, as a fresh call would.
#pragma once

#include "plugin/arguments.h"
#include "plugin/host_handles.h"
#include "plugin/vapor_core.h"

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
