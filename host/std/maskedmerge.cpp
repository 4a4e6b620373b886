// std.MaskedMerge: clipa where the mask is 0, clipb where it is at its
// maximum (1.0 for float), in between in proportion.
#include "merge_kernels.hpp"
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Settings fixed at creation; the nodes are clipa, clipb and mask in that order, and maskedPlane
// relies on those positions.
struct MaskedMerge : FilterBase {
    using FilterBase::FilterBase;
    // Planes to merge. The others are taken from clipa.
    bool process[3] = {true, true, true};
    bool firstPlane = false;  // the mask's first plane serves every plane
};

// Merges one plane row by row, choosing the row kernel by sample type and size. All three inputs
// are read with the same type, which the checks in maskedMergeCreate make valid.
void maskedPlane(const MaskedMerge &d, int p, const std::vector<Frame> &src, VSFrame *out, const VSAPI *vsapi) {
    const VSVideoFormat &f = d.vi.format;
    // Plane of the mask to read, which can differ from the plane being merged.
    int mp = d.firstPlane ? 0 : p;
    const VSFrame *a = src[0].get(), *b = src[1].get(), *m = src[2].get();
    // The size is that of the output plane and is used for the mask as well. With firstPlane this
    // holds because subsampled clips are refused at creation.
    int w = vsapi->getFrameWidth(out, p), h = vsapi->getFrameHeight(out, p);
    ptrdiff_t sa = vsapi->getStride(a, p), sb = vsapi->getStride(b, p), sm = vsapi->getStride(m, mp);
    ptrdiff_t so = vsapi->getStride(out, p);
    const uint8_t *pa = vsapi->getReadPtr(a, p), *pb = vsapi->getReadPtr(b, p), *pm = vsapi->getReadPtr(m, mp);
    uint8_t *po = vsapi->getWritePtr(out, p);
    // The mask value that means clipb alone: 255 for 8 bits, 65535 for 16. The float kernels do
    // not take it.
    int32_t maxValue = f.sampleType == stInteger ? int32_t((1 << f.bitsPerSample) - 1) : 1;
    for (int y = 0; y < h; ++y) {
        const uint8_t *ra = pa + sa * y, *rb = pb + sb * y, *rm = pm + sm * y;
        uint8_t *ro = po + so * y;
        // Float is split by depth before the integer cases; 16-bit float is passed on as raw
        // uint16_t, so the type of the pointer alone does not tell it from 16-bit integers.
        if (f.sampleType == stFloat && f.bitsPerSample == 32)
            maskedMergeRowFloat(reinterpret_cast<const float *>(ra), reinterpret_cast<const float *>(rb),
                                reinterpret_cast<const float *>(rm), reinterpret_cast<float *>(ro), w);
        else if (f.sampleType == stFloat)
            maskedMergeRowHalf(reinterpret_cast<const uint16_t *>(ra), reinterpret_cast<const uint16_t *>(rb),
                               reinterpret_cast<const uint16_t *>(rm), reinterpret_cast<uint16_t *>(ro), w);
        else if (f.bytesPerSample == 1)
            maskedMergeRow<uint8_t>(ra, rb, rm, ro, w, maxValue);
        else
            maskedMergeRow<uint16_t>(reinterpret_cast<const uint16_t *>(ra), reinterpret_cast<const uint16_t *>(rb),
                                     reinterpret_cast<const uint16_t *>(rm), reinterpret_cast<uint16_t *>(ro), w,
                                     maxValue);
    }
}

const VSFrame *VS_CC maskedMergeGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                         VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<MaskedMerge *>(instanceData);
    // Points unprocessed planes at clipa's frame. Entries left null are exactly those that fill
    // computes, so the two conditions must change together.
    const auto shared = [&](const std::vector<Frame> &src) {
        SharedPlanes planes{};
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (!d->process[p]) planes[size_t(p)] = src[0].get();
        return planes;
    };
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *dst) {
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (d->process[p]) maskedPlane(*d, p, src, dst, vsapi);
    };
    return newFrameOfInputs(*d, "MaskedMerge", {n, reason, ctx, core, vsapi}, shared, fill);
}

} // namespace

void VS_CC maskedMergeCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "MaskedMerge", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<MaskedMerge>(vsapi);
        d->nodes.add(args.requiredNode("clipa"));
        d->nodes.add(args.requiredNode("clipb"));
        d->nodes.add(args.requiredNode("mask"));
        const VSVideoInfo &a = d->nodes.info(0), &b = d->nodes.info(1), &m = d->nodes.info(2);
        if (!isConstant(a) || !isConstant(b) || !isConstant(m))
            throw Refusal("MaskedMerge: only clips with constant format and dimensions are allowed");
        if (!sameFormat(a.format, b.format) || !sameFrameSize(a, b))
            throw Refusal("MaskedMerge: both clips must have the same format and dimensions");
        // The integer kernels exist here for one and two bytes per sample, so deeper integers are
        // refused.
        if (a.format.sampleType == stInteger && a.format.bitsPerSample > 16)
            throw Refusal("MaskedMerge: only 8-16 bit integer and 16/32 bit float input is supported");
        // The colour family is deliberately not compared, which lets a grey mask serve a colour
        // clip.
        if (!sameFrameSize(m, a) || m.format.sampleType != a.format.sampleType ||
            m.format.bitsPerSample != a.format.bitsPerSample)
            throw Refusal("MaskedMerge: the mask must have the clips' dimensions, sample type and bit depth");
        // The argument is accepted when false and refused when true, rather than being ignored.
        if (args.boolean("premultiplied", false))
            throw Refusal("MaskedMerge: premultiplied masks are not supported");
        // A mask with one plane has nothing else to offer, so it turns this on by itself.
        d->firstPlane = args.boolean("first_plane", false) || m.format.numPlanes == 1;
        // The mask is not rescaled. With 4:2:0 clips of 1920x1080, the chroma planes are 960x540
        // and would not line up with the full-size mask plane.
        if (d->firstPlane && a.format.numPlanes > 1 && (a.format.subSamplingW || a.format.subSamplingH))
            throw Refusal("MaskedMerge: a single mask plane cannot serve subsampled chroma planes");
        // Otherwise each plane pairs with the same plane of the mask, so count and subsampling
        // must agree.
        if (!d->firstPlane && (m.format.numPlanes != a.format.numPlanes ||
                               m.format.subSamplingW != a.format.subSamplingW ||
                               m.format.subSamplingH != a.format.subSamplingH))
            throw Refusal("MaskedMerge: the mask must have one plane or the clips' planes and subsampling");
        if (args.has("planes")) {
            // A given list replaces the default of all planes, so the flags are cleared first.
            // Naming a plane twice has no further effect.
            for (bool &p : d->process) p = false;
            for (int i = 0; i < args.count("planes"); ++i) {
                int64_t p = *args.int64("planes", i);
                // Checked before p is used as an index into the three flags.
                if (p < 0 || p >= a.format.numPlanes) throw Refusal("MaskedMerge: plane index out of range");
                d->process[p] = true;
            }
        }
        d->vi = a;
        // The result is as long as the longer clip; the mask's length plays no part.
        d->vi.numFrames = std::max(a.numFrames, b.numFrames);
        createFilter(out, "MaskedMerge", std::move(d), maskedMergeGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
