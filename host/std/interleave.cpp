// std.Interleave: frame n comes from clip n % N, its frame n / N.
#include "std_common.hpp"
#include "std_functions.hpp"

#include <algorithm>

namespace fh::stdlib {
namespace {

// Per-instance state: set up in interleaveCreate, then read by interleaveGetFrame. It is not
// written after creation, so frames can be produced in parallel.
struct Interleave : FilterBase {
    using FilterBase::FilterBase;
    // Length of each input, in the order of the nodes, so one index serves both lists.
    std::vector<int> inputFrames;
    bool modifyDuration = true;
};

// With three clips, output frame 7 is frame 7 / 3 = 2 of clip 7 % 3 = 1, the second one. Both
// numbers are worked out again on each call, so the frame fetched is the one requested earlier.
const VSFrame *VS_CC interleaveGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                        VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<Interleave *>(instanceData);
    size_t which = size_t(n) % d->nodes.size();
    // With extend, n / N can run past the end of a shorter clip, hence the limit by that clip's
    // own length.
    int src = clampFrame(n / int(d->nodes.size()), d->inputFrames[which]);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(src, d->nodes[which], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "Interleave", [&]() -> const VSFrame * {
        Frame frame(vsapi->getFrameFilter(src, d->nodes[which], ctx), vsapi);
        if (!d->modifyDuration) return frame.release();
        // The source frame is read-only, so its properties are changed on a copy.
        VSFrame *dst = shallowCopy(frame.get(), core, vsapi);
        // N clips share the time of one, so a duration of 1/24 becomes 1/48 with two clips.
        scaleDuration(vsapi->getFramePropertiesRW(dst), 1, int64_t(d->nodes.size()), vsapi);
        return dst;
    });
}

} // namespace

void VS_CC interleaveCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Interleave", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Interleave>(vsapi);
        readNodes(args, "clips", d->nodes);
        if (d->nodes.empty()) throw Refusal("Interleave: at least one clip is needed");
        bool extend = args.boolean("extend", false);
        bool mismatch = args.boolean("mismatch", false);
        d->modifyDuration = args.boolean("modify_duration", true);
        // A single clip is already its own interleaving, so it is passed on without a filter.
        if (d->nodes.size() == 1) return returnNode(out, d->nodes[0], vsapi);

        VSVideoInfo &vi = d->vi;
        vi = d->nodes.info(0);
        int shortest = vi.numFrames, longest = vi.numFrames;
        for (size_t i = 0; i < d->nodes.size(); ++i) {
            const VSVideoInfo &c = d->nodes.info(i);
            d->inputFrames.push_back(c.numFrames);
            shortest = std::min(shortest, c.numFrames);
            longest = std::max(longest, c.numFrames);
            // Compared with vi, not with clip 0: once a field has been cleared below, it stays
            // cleared for later clips that have a definite value.
            bool same = sameFormat(c.format, vi.format) && sameFrameSize(c, vi) && c.fpsNum == vi.fpsNum &&
                        c.fpsDen == vi.fpsDen;
            if (same) continue;
            if (!mismatch)
                throw Refusal("Interleave: the clips' formats, dimensions or frame rates don't match (clip " +
                              std::to_string(i + 1) + ")");
            // From here on mismatch is allowed. A zeroed format, zero dimensions and a zero fpsNum
            // mark the property as variable.
            if (!sameFormat(c.format, vi.format)) vi.format = VSVideoFormat{};
            if (!sameFrameSize(c, vi)) vi.width = vi.height = 0;
            if (c.fpsNum != vi.fpsNum || c.fpsDen != vi.fpsDen) {
                vi.fpsNum = 0;
                vi.fpsDen = 1;
            }
        }
        // Multiplied in 64 bits so the limit can be tested before narrowing. Clips of 100 and 80
        // frames give 160 frames, or 200 with extend.
        int64_t count = int64_t(extend ? longest : shortest) * int64_t(d->nodes.size());
        if (count > INT32_MAX) throw Refusal("Interleave: the resulting clip is too long");
        vi.numFrames = int(count);
        // A variable rate stays at 0; otherwise 24000/1001 with two clips becomes 48000/1001.
        if (vi.fpsNum > 0 && !scaleRational(vi.fpsNum, vi.fpsDen, int64_t(d->nodes.size()), 1))
            throw Refusal("Interleave: the resulting frame rate does not fit");
        createFilter(out, "Interleave", std::move(d), interleaveGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
