// std.AverageFrames: a weighted average over frames n − r … n + r of one
// clip (frame numbers clamped to the clip), or over frame n of several
// clips, divided by scale (the sum of the weights by default).  With
// scenechange, frames across a marked scene change are replaced by the
// nearest frame of the centre frame's scene.
#include "half_float.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

#include <algorithm>
#include <cmath>

namespace fh::stdlib {
namespace {

struct AverageFrames : FilterBase {
    using FilterBase::FilterBase;
    // In the order of the inputs: for a single clip the first weight belongs to frame n - r and
    // the middle one to frame n; otherwise weight i belongs to clip i.
    std::vector<double> weights;
    double scale = 1;
    // single means a temporal average over one clip; sceneChange is allowed only then.
    bool single = true, sceneChange = false;
    std::array<bool, 3> process{};
};

// Five weights give 2: two frames on each side of the centre. It has a meaning only for a single
// clip.
int radiusOf(const AverageFrames &d) { return int(d.weights.size()) / 2; }

// A missing property sets err and counts as not flagged.
bool flagged(const VSFrame *f, const char *key, const VSAPI *vsapi) {
    int err = 0;
    return vsapi->mapGetInt(vsapi->getFramePropertiesRO(f), key, 0, &err) != 0 && !err;
}

// Sums one row at a time in acc, which the caller passes in so that its memory is reused between
// planes. in and d.weights must line up index by index, and the inputs must have the size and
// format of dst.
void averagePlane(const AverageFrames &d, int p, const std::vector<const VSFrame *> &in, VSFrame *dst,
                  const VSAPI *vsapi, std::vector<double> &acc) {
    const VSVideoFormat &f = d.vi.format;
    int w = vsapi->getFrameWidth(dst, p), h = vsapi->getFrameHeight(dst, p);
    acc.assign(size_t(w), 0.0);
    double top = planeRange(f, p).high;
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (size_t i = 0; i < in.size(); ++i) {
            const uint8_t *row = vsapi->getReadPtr(in[i], p) + vsapi->getStride(in[i], p) * y;
            double wgt = d.weights[i];
            for (int x = 0; x < w; ++x) {
                double v;
                if (f.sampleType == stFloat)
                    v = f.bitsPerSample == 16 ? double(halfToFloat(reinterpret_cast<const uint16_t *>(row)[x]))
                                              : double(reinterpret_cast<const float *>(row)[x]);
                else
                    v = f.bytesPerSample == 1 ? double(row[x]) : double(reinterpret_cast<const uint16_t *>(row)[x]);
                acc[size_t(x)] += v * wgt;
            }
        }
        uint8_t *out = vsapi->getWritePtr(dst, p) + vsapi->getStride(dst, p) * y;
        for (int x = 0; x < w; ++x) {
            double v = acc[size_t(x)] / d.scale;
            if (f.sampleType == stFloat) {
                if (f.bitsPerSample == 16) reinterpret_cast<uint16_t *>(out)[x] = floatToHalf(float(v));
                else reinterpret_cast<float *>(out)[x] = float(v);
                continue;
            }
            // Rounds halves up, then clamps, since negative weights or a small scale can leave the
            // range and the cast needs a value that fits. Samples 10, 20, 31 with weights 1, 2, 1
            // and scale 4 give 81 / 4 = 20.25, stored as 20. Float samples are stored unclamped.
            v = std::floor(v + 0.5);
            v = v < 0 ? 0 : (v > top ? top : v);
            if (f.bytesPerSample == 1) out[x] = uint8_t(v);
            else reinterpret_cast<uint16_t *>(out)[x] = uint16_t(v);
        }
    }
}

const VSFrame *VS_CC averageFramesGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                           VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<AverageFrames *>(instanceData);
    int r = radiusOf(*d), last = d->vi.numFrames - 1;
    // At n = 0 with r = 2 this yields frames 0, 0, 0, 1, 2, so the edge frame takes the weights of
    // those that do not exist.
    auto frameAt = [&](int k) { return std::min(std::max(n + k, 0), last); };
    if (reason == arInitial) {
        if (d->single)
            for (int k = -r; k <= r; ++k) vsapi->requestFrameFilter(frameAt(k), d->nodes[0], ctx);
        else
            requestAll(n, d->nodes, ctx, vsapi);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "AverageFrames", [&]() -> const VSFrame * {
        std::vector<Frame> owned;
        // The same frame numbers as requested above, in weight order. A clamped frame is fetched
        // once per use, and each fetch has its own owner.
        if (d->single)
            for (int k = -r; k <= r; ++k) owned.emplace_back(vsapi->getFrameFilter(frameAt(k), d->nodes[0], ctx), vsapi);
        else
            owned = fetchAll(n, d->nodes, ctx, vsapi, "AverageFrames");
        // Borrowed pointers that may be redirected below, while owned keeps the frames alive and
        // records which were there at first.
        std::vector<const VSFrame *> in;
        for (const Frame &f : owned) in.push_back(f.get());
        // Comparing in with owned shows whether a neighbour was already replaced, so a replacement
        // carries on to the edge. With frames A B C D E around C, a _SceneChangePrev on C turns A
        // and B into C; on B it turns only A into B. The list keeps its length, so the weights
        // still add up to the same sum.
        if (d->single && d->sceneChange) {
            // Outward from the centre: past a scene change, the frame before it.
            for (int k = r - 1; k >= 0; --k)
                if (flagged(in[size_t(k + 1)], "_SceneChangePrev", vsapi) || in[size_t(k + 1)] != owned[size_t(k + 1)].get())
                    in[size_t(k)] = in[size_t(k + 1)];
            for (int k = r + 1; k <= 2 * r; ++k)
                if (flagged(in[size_t(k - 1)], "_SceneChangeNext", vsapi) || in[size_t(k - 1)] != owned[size_t(k - 1)].get())
                    in[size_t(k)] = in[size_t(k - 1)];
        }
        // Supplies the frame properties and the planes that are not processed. The loops above
        // never replace the middle entry.
        const VSFrame *centre = d->single ? in[size_t(r)] : in[0];
        const VSFrame *planeSrc[3] = {nullptr, nullptr, nullptr};
        int planes[3] = {0, 1, 2};
        // Planes left null here are new and have no defined content until averagePlane fills them.
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (!d->process[size_t(p)]) planeSrc[p] = centre;
        Frame dst(vsapi->newVideoFrame2(&d->vi.format, d->vi.width, d->vi.height, planeSrc, planes, centre, core),
                  vsapi);
        if (!dst.get()) throw Refusal("AverageFrames: cannot allocate a frame");
        std::vector<double> acc;
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (d->process[size_t(p)]) averagePlane(*d, p, in, const_cast<VSFrame *>(dst.get()), vsapi, acc);
        return dst.release();
    });
}

} // namespace

void VS_CC averageFramesCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "AverageFrames", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<AverageFrames>(vsapi);
        readNodes(args, "clips", d->nodes);
        if (d->nodes.empty()) throw Refusal("AverageFrames: at least one clip is needed");
        d->vi = d->nodes.info(0);
        requirePixelFormat(d->vi, "AverageFrames");
        // averagePlane walks every input with the size and format of the output, so a smaller clip
        // would be read past its end.
        for (size_t i = 1; i < d->nodes.size(); ++i)
            if (!sameFormat(d->nodes.info(i).format, d->vi.format) || !sameFrameSize(d->nodes.info(i), d->vi))
                throw Refusal("AverageFrames: all clips must have the same format and dimensions");
        for (int i = 0; i < args.count("weights"); ++i) {
            double w = *args.float64("weights", i);
            if (!std::isfinite(w)) throw Refusal("AverageFrames: weights must be finite");
            d->weights.push_back(w);
        }
        d->single = d->nodes.size() == 1;
        if (d->single) {
            // An odd number gives a centre frame with equally many on both sides; no weights at
            // all count as even and are refused. 31 weights reach 15 frames each way.
            if (d->weights.size() % 2 == 0 || d->weights.size() > 31)
                throw Refusal("AverageFrames: a single clip needs an odd number of weights, at most 31");
        } else if (d->weights.size() != d->nodes.size()) {
            throw Refusal("AverageFrames: several clips need one weight per clip");
        }
        double sum = 0;
        for (double w : d->weights) sum += w;
        // By default the result is a true average: weights 1, 2, 1 divide by 4. Weights such as
        // -1, 0, 1 sum to 0 and need an explicit scale.
        d->scale = args.float64("scale").value_or(sum);
        if (!(std::isfinite(d->scale) && d->scale != 0.0))
            throw Refusal("AverageFrames: scale must be finite and not 0 (give it when the weights sum to 0)");
        d->sceneChange = args.boolean("scenechange", false);
        if (d->sceneChange && !d->single) throw Refusal("AverageFrames: scenechange needs a single clip");
        d->process = selectPlanes(args, "planes", d->vi.format, "AverageFrames");
        // The output is as long as the longest clip.
        for (size_t i = 1; i < d->nodes.size(); ++i)
            d->vi.numFrames = std::max(d->vi.numFrames, d->nodes.info(i).numFrames);
        // rpGeneral because a single clip is asked for neighbours of frame n, not just frame n.
        createFilter(out, "AverageFrames", std::move(d), averageFramesGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
