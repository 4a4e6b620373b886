// std.Loop: the clip repeated times times (0: as long as a clip can be).
#include "std_common.hpp"
#include "std_functions.hpp"

#include <climits>

namespace fh::stdlib {
namespace {

struct Loop : FilterBase {
    using FilterBase::FilterBase;
    int inputFrames = 1;
};

const VSFrame *VS_CC loopGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<Loop *>(instanceData);
    return passFrame(d->nodes[0], n % d->inputFrames, reason, ctx, vsapi);
}

} // namespace

void VS_CC loopCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Loop", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Loop>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        int64_t times = args.int64Or("times", 0);
        if (times < 0) throw Refusal("Loop: cannot repeat a clip a negative number of times");
        if (times == 1) return returnNode(out, d->nodes[0], vsapi);
        d->inputFrames = d->vi.numFrames;
        // Compared before multiplying: times may be as large as int64 goes.
        if (times > INT_MAX / d->vi.numFrames) throw Refusal("Loop: the resulting clip is too long");
        d->vi.numFrames = times == 0 ? INT_MAX : int(d->vi.numFrames * times);
        createFilter(out, "Loop", std::move(d), loopGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
