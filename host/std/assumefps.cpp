// std.AssumeFPS: the same frames with another frame rate and durations.
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Called first to request the input frame and again once it is ready; for any other reason it
// returns no frame.
const VSFrame *VS_CC assumeFpsGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                       VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<FilterBase *>(instanceData);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->nodes[0], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "AssumeFPS", [&]() -> const VSFrame * {
        Frame frame(vsapi->getFrameFilter(n, d->nodes[0], ctx), vsapi);
        // The fetched frame is read-only, so the properties are changed on a copy.
        VSFrame *dst = shallowCopy(frame.get(), core, vsapi);
        VSMap *props = vsapi->getFramePropertiesRW(dst);
        // A frame lasts the inverse of the rate, hence the swapped pair: 24000/1001 frames per
        // second gives a duration of 1001/24000. maReplace drops the values the source frame
        // carried instead of appending to them.
        vsapi->mapSetInt(props, "_DurationNum", d->vi.fpsDen, maReplace);
        vsapi->mapSetInt(props, "_DurationDen", d->vi.fpsNum, maReplace);
        return dst;
    });
}

} // namespace

void VS_CC assumeFpsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "AssumeFPS", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<FilterBase>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        // Only the frame rate of src is read, here at creation; its frames are never requested, so
        // it stays out of d->nodes.
        Nodes src(vsapi);
        if (VSNode *n = args.node("src")) src.add(n);
        // Either one counts, so src with fpsden alone is refused as well.
        bool fpsGiven = args.has("fpsnum") || args.has("fpsden");
        if (!src.empty() && fpsGiven) throw Refusal("AssumeFPS: cannot specify both a src clip and fpsnum/fpsden");
        if (!src.empty()) {
            d->vi.fpsNum = src.info(0).fpsNum;
            d->vi.fpsDen = src.info(0).fpsDen;
        } else {
            if (!args.has("fpsnum")) throw Refusal("AssumeFPS: need a src clip or fpsnum");
            d->vi.fpsNum = args.int64Or("fpsnum", 0);
            d->vi.fpsDen = args.int64Or("fpsden", 1);
        }
        // Also catches a src clip of variable rate, which has 0/0. The durations can therefore
        // never have a zero denominator.
        if (d->vi.fpsNum < 1 || d->vi.fpsDen < 1) throw Refusal("AssumeFPS: invalid frame rate");
        // Done before the filter is created, so the clip's rate and the frame durations come from
        // the same pair.
        reduceRational(d->vi.fpsNum, d->vi.fpsDen);
        createFilter(out, "AssumeFPS", std::move(d), assumeFpsGetFrame, fmParallel, rpStrictSpatial, core, vsapi);
    });
}

// std.Cache: the host caches every node already, so this is the clip itself.
void VS_CC cacheCreate(const VSMap *in, VSMap *out, void *, VSCore *, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Cache", [&] {
        Args args(in, vsapi);
        Nodes clip(vsapi);
        clip.add(args.requiredNode("clip"));
        returnNode(out, clip[0], vsapi);
    });
}

} // namespace fh::stdlib
