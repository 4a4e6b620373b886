// The host table and the release of host references held by wrappers.
#include "binding.hpp"

namespace fhpy {

const VSAPI *api() {
    static const VSAPI *table = getVapourSynthAPI(VAPOURSYNTH_API_VERSION);
    if (!table) throw Error("the host does not provide API 4.0");
    return table;
}

// Releasing a node or a core can run filter free callbacks and wait for
// workers, which may need the GIL for Python functions.
CoreOwner::~CoreOwner() {
    if (!owned || !core) return;
    WithoutGil unlocked;
    api()->freeCore(core);
}

VideoNode::~VideoNode() {
    if (!node) return;
    WithoutGil unlocked;
    api()->freeNode(node);
}

VideoFrame::~VideoFrame() {
    if (frame) api()->freeFrame(frame);
}

HostFunction::~HostFunction() {
    if (!func) return;
    WithoutGil unlocked;
    api()->freeFunction(func);
}

} // namespace fhpy
