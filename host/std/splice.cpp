// std.Splice: the clips one after another.
#include "std_common.hpp"
#include "std_functions.hpp"

#include <algorithm>

namespace fh::stdlib {
namespace {

// Maps each output frame to one frame of one clip and passes it on without copying pixels.
// spliceCreate records where each clip starts and merges the clips' video info; spliceGetFrame
// then has locate search those starts and leaves request and fetch to passFrame. starts and nodes
// share their indices, and neither changes after creation, so parallel calls need no lock.
struct Splice : FilterBase {
    using FilterBase::FilterBase;
    std::vector<int> starts;  // first output frame of each clip, ascending
};

// The clip and its frame for output frame n.
std::pair<size_t, int> locate(const Splice &d, int n) {
    // upper_bound finds the first clip that starts after n, so the one before it holds n. With
    // starts 0, 100, 150, frame 120 gives 2 - 1 = clip 1, frame 20. The first start is 0, so i
    // cannot underflow for n >= 0.
    size_t i = size_t(std::upper_bound(d.starts.begin(), d.starts.end(), n) - d.starts.begin()) - 1;
    return {i, n - d.starts[i]};
}

const VSFrame *VS_CC spliceGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *,
                                    const VSAPI *vsapi) {
    auto *d = static_cast<Splice *>(instanceData);
    auto [which, src] = locate(*d, n);
    return passFrame(d->nodes[which], src, reason, ctx, vsapi);
}

} // namespace

void VS_CC spliceCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Splice", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Splice>(vsapi);
        readNodes(args, "clips", d->nodes);
        if (d->nodes.empty()) throw Refusal("Splice: at least one clip is needed");
        bool mismatch = args.boolean("mismatch", false);
        if (d->nodes.size() == 1) return returnNode(out, d->nodes[0], vsapi);
        VSVideoInfo &vi = d->vi;
        vi = d->nodes.info(0);
        int64_t total = 0;
        for (size_t i = 0; i < d->nodes.size(); ++i) {
            const VSVideoInfo &c = d->nodes.info(i);
            bool same = sameFormat(c.format, vi.format) && sameFrameSize(c, vi);
            if (!same && !mismatch)
                throw Refusal("Splice: the clips' formats or dimensions don't match (clip " + std::to_string(i + 1) +
                              ")");
            // Once cleared, the format stays undefined: a later clip equal to the first still
            // differs from it. Size and rate behave likewise.
            if (!sameFormat(c.format, vi.format)) vi.format = VSVideoFormat{};
            if (!sameFrameSize(c, vi)) vi.width = vi.height = 0;
            if (c.fpsNum != vi.fpsNum || c.fpsDen != vi.fpsDen) {
                vi.fpsNum = 0;
                vi.fpsDen = 1;
            }
            // The limit check below ran for the previous clip, so total still fits an int here.
            d->starts.push_back(int(total));
            total += c.numFrames;
            if (total > INT32_MAX) throw Refusal("Splice: the resulting clip is too long");
        }
        vi.numFrames = int(total);
        createFilter(out, "Splice", std::move(d), spliceGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
