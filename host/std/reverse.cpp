// std.Reverse: the frames in reverse order.
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// In a clip of 100 frames, n = 0 maps to 99 and n = 99 to 0. The index depends on n alone, so the
// request and the later fetch, which both go through passFrame, name the same frame.
const VSFrame *VS_CC reverseGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *,
                                     const VSAPI *vsapi) {
    auto *d = static_cast<FilterBase *>(instanceData);
    int src = d->vi.numFrames - 1 - n;
    // A request past the last frame would give a negative index; it gets frame 0.
    if (src < 0) src = 0;
    return passFrame(d->nodes[0], src, reason, ctx, vsapi);
}

} // namespace

void VS_CC reverseCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Reverse", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<FilterBase>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        createFilter(out, "Reverse", std::move(d), reverseGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
