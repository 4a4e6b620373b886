// std.Transpose: rows become columns.  Chroma subsampling must be the same
// both ways, since a transposed 4:2:2 picture is no format of the core.
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Swaps rows and columns of every plane, so the sample at column 5 of row 2 lands at column 2 of
// row 5. transposeCreate checks the clip and swaps the output's width and height;
// transposeGetFrame lets newFrameOfInputs fetch and allocate, then picks a transposePlane instance
// by sample size. The loops run over source dimensions, so the output plane must be srcH wide and
// srcW high.
template <typename T>
void transposePlane(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int srcW, int srcH) {
    // Tiles keep both the rows read and the rows written in cache.
    constexpr int kTile = 32;
    // Tiles at the edges are cut short by the inner bounds: with 70 rows they start at 0, 32 and
    // 64, and the last covers 6.
    for (int y0 = 0; y0 < srcH; y0 += kTile)
        for (int x0 = 0; x0 < srcW; x0 += kTile)
            for (int y = y0; y < srcH && y < y0 + kTile; ++y) {
                const T *row = reinterpret_cast<const T *>(src + srcStride * y);
                for (int x = x0; x < srcW && x < x0 + kTile; ++x)
                    reinterpret_cast<T *>(dst + dstStride * x)[y] = row[x];
            }
}

const VSFrame *VS_CC transposeGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                       VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<FilterBase *>(instanceData);
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *o) {
        const VSFrame *s = src[0].get();
        for (int p = 0; p < d->vi.format.numPlanes; ++p) {
            const uint8_t *sp = vsapi->getReadPtr(s, p);
            ptrdiff_t ss = vsapi->getStride(s, p), os = vsapi->getStride(o, p);
            int w = vsapi->getFrameWidth(s, p), h = vsapi->getFrameHeight(s, p);
            uint8_t *op = vsapi->getWritePtr(o, p);
            switch (d->vi.format.bytesPerSample) {
            case 1: transposePlane<uint8_t>(sp, ss, op, os, w, h); break;
            case 2: transposePlane<uint16_t>(sp, ss, op, os, w, h); break;
            // Four-byte samples, float included, are moved as integers, so their bits stay
            // unchanged.
            default: transposePlane<uint32_t>(sp, ss, op, os, w, h); break;
            }
        }
    };
    return newFrameOfInputs(*d, "Transpose", {n, reason, ctx, core, vsapi}, fill);
}

} // namespace

void VS_CC transposeCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Transpose", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<FilterBase>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        if (!isConstant(d->vi))
            throw Refusal("Transpose: only clips with constant format and dimensions are supported");
        // The fields are log2 factors: 4:2:0 has 1 and 1 and passes, 4:2:2 has 1 and 0 and is
        // refused.
        if (d->vi.format.subSamplingW != d->vi.format.subSamplingH)
            throw Refusal("Transpose: the chroma subsampling must be the same horizontally and vertically");
        // Done after the checks; a 640x480 clip now yields 480x640 frames.
        std::swap(d->vi.width, d->vi.height);
        // rpStrictSpatial holds because output frame n needs just frame n of the one input, whose
        // length is unchanged.
        createFilter(out, "Transpose", std::move(d), transposeGetFrame, fmParallel, rpStrictSpatial, core, vsapi);
    });
}

} // namespace fh::stdlib
