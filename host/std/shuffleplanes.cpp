// std.ShufflePlanes: builds a Gray, RGB or YUV clip from planes of up to
// three clips.  The output shares the source planes; nothing is copied.
#include "std_common.hpp"
#include "std_functions.hpp"

#include <algorithm>

namespace fh::stdlib {
namespace {

// The plan for one output frame: output plane p is plane planes[p] of clip clipOf[p]. Entries from
// numPlanes on are unused.
struct ShufflePlanes : FilterBase {
    using FilterBase::FilterBase;
    int numPlanes = 1;
    int planes[3] = {0, 0, 0};
    size_t clipOf[3] = {0, 0, 0};
};

// Requests frame n of every clip, then has the core assemble a new frame from the chosen planes.
const VSFrame *VS_CC shufflePlanesGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                           VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<ShufflePlanes *>(instanceData);
    if (reason == arInitial) {
        requestAll(n, d->nodes, ctx, vsapi);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "ShufflePlanes", [&]() -> const VSFrame * {
        std::vector<Frame> src = fetchAll(n, d->nodes, ctx, vsapi, "ShufflePlanes");
        const VSFrame *planeSrc[3] = {nullptr, nullptr, nullptr};
        // These are borrowed pointers; src owns the frames and must outlive the newVideoFrame2
        // call. Several entries may point to the same frame.
        for (int p = 0; p < d->numPlanes; ++p) planeSrc[p] = src[d->clipOf[p]].get();
        // The first clip's frame is also passed as the source of the frame properties.
        return vsapi->newVideoFrame2(&d->vi.format, d->vi.width, d->vi.height, planeSrc, d->planes, src[0].get(),
                                     core);
    });
}

// Maps both numberings to the current constants. Anything else becomes cfUndefined, which the
// caller refuses.
int colorFamilyArg(int64_t v) {
    // Both API versions' constants are accepted.
    switch (v) {
    case cfGray: case 1000000: return cfGray;
    case cfRGB: case 2000000: return cfRGB;
    case cfYUV: case 3000000: return cfYUV;
    default: return cfUndefined;
    }
}

// Finds s with small * 2^s == big, for s from 0 to 4. 1920 and 480 give 2; 1920 and 1280 give -1,
// as does a small that exceeds big.
int log2Ratio(int big, int small) {
    for (int s = 0; s <= 4; ++s)
        if ((small << s) == big) return s;
    return -1;
}

} // namespace

void VS_CC shufflePlanesCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "ShufflePlanes", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<ShufflePlanes>(vsapi);
        readNodes(args, "clips", d->nodes);
        if (d->nodes.empty() || d->nodes.size() > 3) throw Refusal("ShufflePlanes: give one to three clips");
        // A missing colorfamily reads as 0, which is no known family and is refused below.
        int family = colorFamilyArg(args.int64Or("colorfamily", 0));
        if (family == cfUndefined) throw Refusal("ShufflePlanes: colorfamily must be Gray, RGB or YUV");
        d->numPlanes = family == cfGray ? 1 : 3;
        int numIndices = args.count("planes");
        // Surplus indices are tolerated and not read.
        if (numIndices < d->numPlanes)
            throw Refusal("ShufflePlanes: " + std::to_string(d->numPlanes) + " plane indices are needed");
        const VSVideoFormat *sample = nullptr;
        int planeW[3] = {0, 0, 0}, planeH[3] = {0, 0, 0};
        int numFrames = 0;
        for (size_t i = 0; i < d->nodes.size(); ++i) {
            const VSVideoInfo &vi = d->nodes.info(i);
            if (!isConstant(vi))
                throw Refusal("ShufflePlanes: only clips with constant format and dimensions are allowed");
            // The output is as long as the longest clip.
            numFrames = std::max(numFrames, vi.numFrames);
        }
        for (int p = 0; p < d->numPlanes; ++p) {
            // Fewer clips than planes: the last clip gives the rest.
            size_t clip = std::min(size_t(p), d->nodes.size() - 1);
            const VSVideoInfo &vi = d->nodes.info(clip);
            int64_t index = *args.int64("planes", p);
            if (index < 0 || index >= vi.format.numPlanes)
                throw Refusal("ShufflePlanes: plane " + std::to_string(index) + " does not exist in clip " +
                              std::to_string(clip + 1));
            // Each plane is compared with the one before it, which makes all of them equal by the
            // end. The first has nothing to compare with.
            if (sample && (vi.format.sampleType != sample->sampleType ||
                           vi.format.bitsPerSample != sample->bitsPerSample))
                throw Refusal("ShufflePlanes: all planes must have the same sample type and bit depth");
            sample = &vi.format;
            d->clipOf[p] = clip;
            d->planes[p] = int(index);
            // Plane 0 has the clip's full size and the others are subsampled: plane 1 of a 1920
            // wide clip with subSamplingW 1 is 960 wide.
            planeW[p] = index ? vi.width >> vi.format.subSamplingW : vi.width;
            planeH[p] = index ? vi.height >> vi.format.subSamplingH : vi.height;
        }
        // Gray and RGB keep 0, meaning no subsampling.
        int ssw = 0, ssh = 0;
        if (family == cfRGB) {
            if (planeW[1] != planeW[0] || planeW[2] != planeW[0] || planeH[1] != planeH[0] || planeH[2] != planeH[0])
                throw Refusal("ShufflePlanes: RGB planes must all have the same dimensions");
        } else if (family == cfYUV) {
            if (planeW[1] != planeW[2] || planeH[1] != planeH[2])
                throw Refusal("ShufflePlanes: the two chroma planes must have the same dimensions");
            // The chroma planes are known to be equal by now, so comparing the luma with plane 1
            // covers plane 2 as well.
            ssw = log2Ratio(planeW[0], planeW[1]);
            ssh = log2Ratio(planeH[0], planeH[1]);
            if (ssw < 0 || ssh < 0)
                throw Refusal("ShufflePlanes: the chroma planes must be the luma's size divided by a power of 2");
        }
        VSVideoFormat f{};
        // sample is set, since at least one plane went through the loop. The core has the last
        // word on whether the combination exists.
        if (!vsapi->queryVideoFormat(&f, family, sample->sampleType, sample->bitsPerSample, ssw, ssh, core))
            throw Refusal("ShufflePlanes: the resulting format is not supported");
        // The first clip supplies the remaining fields, such as the frame rate; format, size and
        // length are then overwritten. The size comes from output plane 0, so extracting a chroma
        // plane to Gray gives a clip of the chroma's size.
        d->vi = d->nodes.info(0);
        d->vi.format = f;
        d->vi.width = planeW[0];
        d->vi.height = planeH[0];
        d->vi.numFrames = numFrames;
        createFilter(out, "ShufflePlanes", std::move(d), shufflePlanesGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
