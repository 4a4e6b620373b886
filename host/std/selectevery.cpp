// std.SelectEvery: frames offsets[i] of every cycle of the clip.
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

struct SelectEvery : FilterBase {
    using FilterBase::FilterBase;
    int cycle = 1;
    // At least one element, each in 0 to cycle - 1. Order and repeats are kept, so a frame may be
    // selected twice.
    std::vector<int> offsets;
    int inputFrames = 0;
    bool modifyDuration = true;
};

// Splits n into a cycle number and a position in offsets. With cycle 5 and offsets 1, 3, output
// frame 3 is cycle 1, position 1, hence source frame 1 * 5 + 3 = 8. The product is taken in 64
// bits so it cannot overflow int.
int sourceFrame(const SelectEvery &d, int n) {
    int per = int(d.offsets.size());
    int64_t src = int64_t(n / per) * d.cycle + d.offsets[size_t(n % per)];
    // Output frames past the end settle on the last input frame.
    return src < d.inputFrames ? int(src) : d.inputFrames - 1;
}

const VSFrame *VS_CC selectEveryGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                         VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<SelectEvery *>(instanceData);
    // Computed on every call, since the frame fetched must be the one requested.
    int src = sourceFrame(*d, n);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(src, d->nodes[0], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "SelectEvery", [&]() -> const VSFrame * {
        Frame frame(vsapi->getFrameFilter(src, d->nodes[0], ctx), vsapi);
        // With durations left alone the source frame is passed on uncopied, and release hands its
        // reference to the caller.
        if (!d->modifyDuration) return frame.release();
        VSFrame *dst = shallowCopy(frame.get(), core, vsapi);
        // Keeping 2 of 5 frames makes each last 5/2 as long, so the total playing time stays about
        // the same.
        scaleDuration(vsapi->getFramePropertiesRW(dst), d->cycle, int64_t(d->offsets.size()), vsapi);
        return dst;
    });
}

} // namespace

void VS_CC selectEveryCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "SelectEvery", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<SelectEvery>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->cycle = args.int32("cycle", 0);
        if (d->cycle <= 0) throw Refusal("SelectEvery: invalid cycle");
        int numOffsets = args.count("offsets");
        if (numOffsets < 1) throw Refusal("SelectEvery: no offsets specified");
        for (int i = 0; i < numOffsets; ++i) {
            int64_t o = *args.int64("offsets", i);
            if (o < 0 || o >= d->cycle) throw Refusal("SelectEvery: invalid offset " + std::to_string(o));
            d->offsets.push_back(int(o));
        }
        d->modifyDuration = args.boolean("modify_duration", true);
        const VSVideoInfo &src = d->nodes.info(0);
        d->inputFrames = src.numFrames;
        d->vi = src;
        int64_t whole = src.numFrames / d->cycle;
        // Counted in 64 bits because repeated offsets can make the output longer than the input.
        // For 12 frames, cycle 5 and offsets 1, 3: two whole cycles give 4, the rest is 2, offset
        // 1 fits and offset 3 does not, so the count is 5.
        int64_t count = whole * numOffsets;
        int rest = src.numFrames % d->cycle;
        // The last, partial cycle ends at the first offset past the clip's end.
        for (size_t i = 0; i < d->offsets.size() && d->offsets[i] < rest; ++i) ++count;
        if (count <= 0) throw Refusal("SelectEvery: the clip is too short to select any frame");
        if (count > INT32_MAX) throw Refusal("SelectEvery: the resulting clip is too long");
        d->vi.numFrames = int(count);
        // A clip with fpsNum 0 has no fixed rate to scale. Otherwise 30 fps with 2 of 5 frames
        // kept becomes 12 fps.
        if (d->vi.fpsNum > 0 && !scaleRational(d->vi.fpsNum, d->vi.fpsDen, numOffsets, d->cycle))
            throw Refusal("SelectEvery: the resulting frame rate does not fit");
        createFilter(out, "SelectEvery", std::move(d), selectEveryGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
