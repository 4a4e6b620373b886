// std.Merge: a weighted average of two clips, one weight per plane.
#include "merge_kernels.hpp"
#include "std_common.hpp"
#include "std_functions.hpp"

#include <cmath>

namespace fh::stdlib {
namespace {

// Weights are settled at creation and then just read, so frames can be computed in parallel.
struct Merge : FilterBase {
    using FilterBase::FilterBase;
    // Share of clipb in each plane. The defaults stand when no weight is given.
    double weight[3] = {0.5, 0.5, 0.5};
};

// Blends one plane row by row. It is called for weights strictly between 0 and 1; the ends are
// handled by sharing planes in mergeGetFrame.
void mergePlane(const Merge &d, int p, const VSFrame *a, const VSFrame *b, VSFrame *out, const VSAPI *vsapi) {
    const VSVideoFormat &f = d.vi.format;
    int w = vsapi->getFrameWidth(out, p), h = vsapi->getFrameHeight(out, p);
    ptrdiff_t sa = vsapi->getStride(a, p), sb = vsapi->getStride(b, p), so = vsapi->getStride(out, p);
    const uint8_t *pa = vsapi->getReadPtr(a, p), *pb = vsapi->getReadPtr(b, p);
    uint8_t *po = vsapi->getWritePtr(out, p);
    // Integer samples use the weight as a 15-bit fraction, rounded to the nearest step: 0.5
    // becomes 16384, and 0.3 is 9830.4 and becomes 9830. Float samples use fw instead.
    int32_t iw = int32_t(std::lround(d.weight[p] * 32768.0));
    float fw = float(d.weight[p]);
    for (int y = 0; y < h; ++y) {
        const uint8_t *ra = pa + sa * y, *rb = pb + sb * y;
        uint8_t *ro = po + so * y;
        // 32-bit float is tested first, so the next branch is left with half floats, handed over
        // as their raw 16-bit patterns.
        if (f.sampleType == stFloat && f.bitsPerSample == 32)
            mergeRowFloat(reinterpret_cast<const float *>(ra), reinterpret_cast<const float *>(rb),
                          reinterpret_cast<float *>(ro), w, fw);
        else if (f.sampleType == stFloat)
            mergeRowHalf(reinterpret_cast<const uint16_t *>(ra), reinterpret_cast<const uint16_t *>(rb),
                         reinterpret_cast<uint16_t *>(ro), w, fw);
        else if (f.bytesPerSample == 1)
            mergeRow<uint8_t>(ra, rb, ro, w, iw);
        else
            mergeRow<uint16_t>(reinterpret_cast<const uint16_t *>(ra), reinterpret_cast<const uint16_t *>(rb),
                               reinterpret_cast<uint16_t *>(ro), w, iw);
    }
}

const VSFrame *VS_CC mergeGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                   const VSAPI *vsapi) {
    auto *d = static_cast<Merge *>(instanceData);
    // Weight 0 takes clipa's plane, 1 clipb's, without computing.
    const auto shared = [&](const std::vector<Frame> &src) {
        SharedPlanes planes{};
        for (int p = 0; p < d->vi.format.numPlanes; ++p) {
            // Exact comparison is intended: a weight merely close to 0 or 1 is still computed. The
            // test in fill is the exact opposite of these two, so each plane is either shared or
            // computed.
            if (d->weight[p] == 0.0) planes[size_t(p)] = src[0].get();
            if (d->weight[p] == 1.0) planes[size_t(p)] = src[1].get();
        }
        return planes;
    };
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *dst) {
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (d->weight[p] != 0.0 && d->weight[p] != 1.0) mergePlane(*d, p, src[0].get(), src[1].get(), dst, vsapi);
    };
    return newFrameOfInputs(*d, "Merge", {n, reason, ctx, core, vsapi}, shared, fill);
}

} // namespace

void VS_CC mergeCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Merge", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Merge>(vsapi);
        d->nodes.add(args.requiredNode("clipa"));
        d->nodes.add(args.requiredNode("clipb"));
        const VSVideoInfo &a = d->nodes.info(0), &b = d->nodes.info(1);
        if (!isConstant(a) || !isConstant(b))
            throw Refusal("Merge: only clips with constant format and dimensions are allowed");
        // Planes are blended sample by sample and may also be taken whole from either clip, so
        // both clips must have the output's format and size.
        if (!sameFormat(a.format, b.format) || !sameFrameSize(a, b))
            throw Refusal("Merge: both clips must have the same format and dimensions");
        if (a.format.sampleType == stInteger && a.format.bitsPerSample > 16)
            throw Refusal("Merge: only 8-16 bit integer and 16/32 bit float input is supported");
        int count = args.count("weight");
        // Checked before the loop, which would otherwise ignore the surplus weights without a
        // word.
        if (count > a.format.numPlanes) throw Refusal("Merge: more weights given than there are planes");
        // With no weights the loop does not run, which also keeps the index count - 1 from
        // becoming -1. Weights 0.2 and 0.7 on three planes give 0.2, 0.7 and 0.7.
        for (int p = 0; p < a.format.numPlanes && count > 0; ++p) {
            // One weight: every plane; two: luma and chroma.
            double w = *args.float64("weight", p < count ? p : count - 1);
            // The negated form refuses NaN too. The range bounds the fixed-point weight to 0
            // through 32768.
            if (!(w >= 0.0 && w <= 1.0)) throw Refusal("Merge: weights must be between 0 and 1");
            d->weight[p] = w;
        }
        d->vi = a;
        // Format and frame rate come from clipa, but the length is that of the longer clip.
        d->vi.numFrames = std::max(a.numFrames, b.numFrames);
        createFilter(out, "Merge", std::move(d), mergeGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
