// std.CropAbs and std.CropRel (also as std.Crop): a window of every frame.
// The output shares nothing; rows are copied.
#include "std_common.hpp"
#include "std_functions.hpp"

#include <cstring>

namespace fh::stdlib {
namespace {

struct Crop : FilterBase {
    using FilterBase::FilterBase;
    // Offsets of the window's corner in samples of plane 0; cropGetFrame scales them for the other
    // planes.
    int left = 0, top = 0;
};

const VSFrame *VS_CC cropGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<Crop *>(instanceData);
    // Copies the window out of the single input frame, plane by plane.
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *out) {
        const VSVideoFormat &f = d->vi.format;
        for (int p = 0; p < f.numPlanes; ++p) {
            // Planes after the first may be subsampled: with subSamplingW = 1, a left of 16
            // becomes 8. The shift loses nothing because makeCrop insists on aligned offsets.
            int left = p ? d->left >> f.subSamplingW : d->left;
            int top = p ? d->top >> f.subSamplingH : d->top;
            // The length comes from the output's width and not from a stride, as rows may be
            // padded and the two frames may have different strides.
            size_t rowBytes = size_t(vsapi->getFrameWidth(out, p)) * size_t(f.bytesPerSample);
            ptrdiff_t srcStride = vsapi->getStride(src[0].get(), p), dstStride = vsapi->getStride(out, p);
            // Points at the window's first sample: whole rows down by the source stride, then left
            // samples across in bytes.
            const uint8_t *s = vsapi->getReadPtr(src[0].get(), p) + srcStride * top + ptrdiff_t(left) * f.bytesPerSample;
            uint8_t *o = vsapi->getWritePtr(out, p);
            for (int y = 0; y < vsapi->getFrameHeight(out, p); ++y) std::memcpy(o + dstStride * y, s + srcStride * y, rowBytes);
        }
    };
    return newFrameOfInputs(*d, "Crop", {n, reason, ctx, core, vsapi}, fill);
}

// What is left of size after cutting a and b (both at least 0) off it; -1,
// an empty area, when they take more than all of it (no overflow for any
// pair of 64-bit amounts).
int64_t remainder(int64_t size, int64_t a, int64_t b) { return a > size || b > size - a ? -1 : size - a - b; }

// Checks and setup shared by both entry points. The amounts stay 64-bit until they are known to
// fit, and ownership of d passes to createFilter at the end.
void makeCrop(const char *name, std::unique_ptr<Crop> d, int64_t left, int64_t top, int64_t width, int64_t height,
              VSMap *out, VSCore *core, const VSAPI *vsapi) {
    const VSVideoInfo &src = d->nodes.info(0);
    std::string n = name;
    if (!isConstant(src)) throw Refusal(n + ": only clips with constant format and dimensions are allowed");
    // The order of the tests matters: left and top are known to be non-negative before they are
    // subtracted, so the subtractions cannot overflow as left + width could.
    if (left < 0 || top < 0 || width < 1 || height < 1 || width > src.width - left || height > src.height - top)
        throw Refusal(n + ": the cropped area must lie inside the frame and not be empty");
    const VSVideoFormat &f = src.format;
    int mw = 1 << f.subSamplingW, mh = 1 << f.subSamplingH;
    // With subSamplingW = 1 a left of 3 would fall between chroma samples, so it is refused
    // instead of being shifted down to 1.
    if (left % mw || width % mw || top % mh || height % mh)
        throw Refusal(n + ": the cropped area must be aligned to the chroma subsampling");
    d->vi = src;
    // The narrowing casts lose nothing, because the checks above bound all four values by the
    // source's int dimensions.
    d->vi.width = int(width);
    d->vi.height = int(height);
    d->left = int(left);
    d->top = int(top);
    // Output frame n needs just input frame n, which is what the strict spatial request pattern
    // promises to the core.
    createFilter(out, name, std::move(d), cropGetFrame, fmParallel, rpStrictSpatial, core, vsapi);
}

} // namespace

void VS_CC cropAbsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "CropAbs", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Crop>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        // left wins over its alternative name x, and 0 applies when neither is given; top and y
        // work the same way.
        int64_t left = args.int64Or("left", args.int64Or("x", 0));
        int64_t top = args.int64Or("top", args.int64Or("y", 0));
        // An omitted width or height becomes 0, which makeCrop refuses, so both have to be given.
        makeCrop("CropAbs", std::move(d), left, top, args.int64Or("width", 0), args.int64Or("height", 0), out, core,
                 vsapi);
    });
}

void VS_CC cropRelCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Crop", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Crop>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        const VSVideoInfo &src = d->nodes.info(0);
        int64_t left = args.int64Or("left", 0), right = args.int64Or("right", 0);
        int64_t top = args.int64Or("top", 0), bottom = args.int64Or("bottom", 0);
        // remainder relies on non-negative amounts, so they are tested before the call.
        if (left < 0 || right < 0 || top < 0 || bottom < 0) throw Refusal("Crop: negative crop values are not allowed");
        // Cuts that take too much arrive as -1 and fail makeCrop's size check, which spares a
        // separate test here.
        makeCrop("Crop", std::move(d), left, top, remainder(src.width, left, right), remainder(src.height, top, bottom),
                 out, core, vsapi);
    });
}

} // namespace fh::stdlib
