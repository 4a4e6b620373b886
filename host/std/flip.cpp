// std.FlipVertical, std.FlipHorizontal and std.Turn180: the picture
// mirrored top to bottom, left to right, or both.
#include "std_common.hpp"
#include "std_functions.hpp"

#include <cstring>

namespace fh::stdlib {
namespace {

struct Flip : FilterBase {
    using FilterBase::FilterBase;
    bool vertical = false, horizontal = false;
    // Borrowed, not copied: the three create functions pass string literals, which outlive the
    // filter.
    const char *name = "";
};

// T only carries the sample's width, so uint32_t moves float samples bit for bit. width counts
// samples, not bytes: at width 4, d[0] takes s[3]. The rows must be distinct, as writing in place
// would overwrite samples still to be read.
template <typename T>
void mirrorRow(const uint8_t *src, uint8_t *dst, int width) {
    const T *s = reinterpret_cast<const T *>(src);
    T *d = reinterpret_cast<T *>(dst);
    for (int x = 0; x < width; ++x) d[x] = s[width - 1 - x];
}

void flipPlane(const Flip &d, int p, const VSFrame *src, VSFrame *dst, const VSAPI *vsapi) {
    // Size is taken per plane, so subsampled chroma planes are mirrored about their own middle.
    int w = vsapi->getFrameWidth(src, p), h = vsapi->getFrameHeight(src, p);
    int bytes = d.vi.format.bytesPerSample;
    // Strides are in bytes and may differ between the two frames, so each side advances by its
    // own.
    ptrdiff_t ss = vsapi->getStride(src, p), ds = vsapi->getStride(dst, p);
    const uint8_t *s = vsapi->getReadPtr(src, p);
    uint8_t *o = vsapi->getWritePtr(dst, p);
    for (int y = 0; y < h; ++y) {
        // With h = 4 and vertical set, output row 0 reads source row 3. Both flags together give
        // the half turn in one pass.
        const uint8_t *row = s + ss * (d.vertical ? h - 1 - y : y);
        uint8_t *out = o + ds * y;
        if (!d.horizontal)
            std::memcpy(out, row, size_t(w) * size_t(bytes));
        else if (bytes == 1)
            mirrorRow<uint8_t>(row, out, w);
        else if (bytes == 2)
            mirrorRow<uint16_t>(row, out, w);
        else
            mirrorRow<uint32_t>(row, out, w);
    }
}

const VSFrame *VS_CC flipGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<Flip *>(instanceData);
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *dst) {
        for (int p = 0; p < d->vi.format.numPlanes; ++p) flipPlane(*d, p, src[0].get(), dst, vsapi);
    };
    return newFrameOfInputs(*d, d->name, {n, reason, ctx, core, vsapi}, fill);
}

void flipCreate(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi, const char *name, bool vertical,
                bool horizontal) {
    guardCreate(out, vsapi, name, [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Flip>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        // flipPlane takes the sample size from vi for every frame, which holds only if the format
        // cannot change within the clip.
        if (!isConstant(d->vi))
            throw Refusal(std::string(name) + ": only clips with constant format and dimensions are supported");
        d->vertical = vertical;
        d->horizontal = horizontal;
        d->name = name;
        // fmParallel lets several frames be computed at once on this instance, so it must stay
        // unchanged from here on; flipGetFrame only reads it.
        createFilter(out, name, std::move(d), flipGetFrame, fmParallel, rpStrictSpatial, core, vsapi);
    });
}

} // namespace

void VS_CC flipVerticalCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    flipCreate(in, out, core, vsapi, "FlipVertical", true, false);
}

void VS_CC flipHorizontalCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    flipCreate(in, out, core, vsapi, "FlipHorizontal", false, true);
}

void VS_CC turn180Create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    flipCreate(in, out, core, vsapi, "Turn180", true, true);
}

} // namespace fh::stdlib
