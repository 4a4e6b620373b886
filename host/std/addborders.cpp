// std.AddBorders: the picture framed by borders of one colour per plane,
// black by default.
#include "half_float.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

#include <climits>
#include <cmath>
#include <cstring>

namespace fh::stdlib {
namespace {

struct AddBorders : FilterBase {
    using FilterBase::FilterBase;
    // Border widths in samples of the first plane; the subsampled planes shift them down.
    int left = 0, right = 0, top = 0, bottom = 0;
    // One sample of each plane's colour, in the plane's storage.
    uint32_t colour[3] = {0, 0, 0};
};

// from and count are in samples, not bytes. The copy takes the first sizeof(T) bytes of value,
// which on a little-endian machine are its low ones, so a 16-bit sample kept in a uint32_t comes
// out whole.
template <typename T>
void fillSamples(uint8_t *row, int from, int count, uint32_t value) {
    T *r = reinterpret_cast<T *>(row);
    T v;
    std::memcpy(&v, &value, sizeof v);
    for (int x = from; x < from + count; ++x) r[x] = v;
}

void fillRow(uint8_t *row, int bytes, int from, int count, uint32_t value) {
    if (bytes == 1) fillSamples<uint8_t>(row, from, count, value);
    else if (bytes == 2) fillSamples<uint16_t>(row, from, count, value);
    else fillSamples<uint32_t>(row, from, count, value);
}

const VSFrame *VS_CC addBordersGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                        VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<AddBorders *>(instanceData);
    // Builds the output plane by plane from the single input frame; newFrameOfInputs gets it as a
    // callback.
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *o) {
        const VSFrame *s = src[0].get();
        const VSVideoFormat &f = d->vi.format;
        for (int p = 0; p < f.numPlanes; ++p) {
            int sw = p ? f.subSamplingW : 0, sh = p ? f.subSamplingH : 0;
            // With left = 8 and subSamplingW = 1, the chroma planes get 4 columns. The shifts lose
            // nothing, because addBordersCreate refuses borders that are not multiples of the
            // subsampling.
            int l = d->left >> sw, r = d->right >> sw, t = d->top >> sh, b = d->bottom >> sh;
            int w = vsapi->getFrameWidth(s, p), h = vsapi->getFrameHeight(s, p), ow = w + l + r;
            ptrdiff_t ss = vsapi->getStride(s, p), os = vsapi->getStride(o, p);
            const uint8_t *sp = vsapi->getReadPtr(s, p);
            uint8_t *op = vsapi->getWritePtr(o, p);
            int bytes = f.bytesPerSample;
            for (int y = 0; y < t + h + b; ++y) {
                uint8_t *row = op + os * y;
                // Rows above and below the picture are colour across the full output width. The
                // others are left border, copied picture row, right border, with y - t as the
                // source row.
                if (y < t || y >= t + h) {
                    fillRow(row, bytes, 0, ow, d->colour[p]);
                    continue;
                }
                fillRow(row, bytes, 0, l, d->colour[p]);
                std::memcpy(row + size_t(l) * size_t(bytes), sp + ss * (y - t), size_t(w) * size_t(bytes));
                fillRow(row, bytes, l + w, r, d->colour[p]);
            }
        }
    };
    return newFrameOfInputs(*d, "AddBorders", {n, reason, ctx, core, vsapi}, fill);
}

// Gives the bit pattern that fillSamples writes: a half or a float for float formats, a rounded
// integer otherwise. Float colours are not range checked.
uint32_t storedColour(const VSVideoFormat &f, int p, double v) {
    if (f.sampleType == stFloat) {
        if (f.bitsPerSample == 16) return fh::floatToHalf(float(v));
        float x = float(v);
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits;
    }
    PlaneRange r = planeRange(f, p);
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(v >= r.low && v <= r.high))
        throw Refusal("AddBorders: color value out of range (0 ... " + std::to_string(int64_t(r.high)) + ")");
    return uint32_t(std::lround(v));
}

} // namespace

void VS_CC addBordersCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "AddBorders", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<AddBorders>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        requirePixelFormat(d->vi, "AddBorders");
        const VSVideoFormat &f = d->vi.format;
        int64_t l = args.int64Or("left", 0), r = args.int64Or("right", 0), t = args.int64Or("top", 0),
                b = args.int64Or("bottom", 0);
        if (l < 0 || r < 0 || t < 0 || b < 0) throw Refusal("AddBorders: borders cannot be negative");
        // With subSamplingW = 1, left = 3 would mean one and a half chroma columns, so it is
        // refused.
        if (l % (1 << f.subSamplingW) || r % (1 << f.subSamplingW) || t % (1 << f.subSamplingH) ||
            b % (1 << f.subSamplingH))
            throw Refusal("AddBorders: borders must be multiples of the chroma subsampling (" +
                          std::to_string(1 << f.subSamplingW) + " across, " + std::to_string(1 << f.subSamplingH) +
                          " down)");
        // Each border compared before adding: any of them may be as large as int64 goes.
        const int64_t most = INT_MAX / 4;
        // The || stops at the first border that is too large, so the sums below add only values of
        // at most INT_MAX / 4 to an int and cannot overflow int64. It also makes the narrowing to
        // int lossless.
        if (l > most || r > most || t > most || b > most ||
            d->vi.width + l + r > most || d->vi.height + t + b > most)
            throw Refusal("AddBorders: the result would be too large");
        // d->vi becomes the output's description from here on; the format, and so f, is unchanged.
        int64_t width = d->vi.width + l + r, height = d->vi.height + t + b;
        d->left = int(l), d->right = int(r), d->top = int(t), d->bottom = int(b);
        d->vi.width = int(width), d->vi.height = int(height);
        // No colour at all selects black for each plane; a partial list is refused rather than
        // filled up.
        int count = args.count("color");
        if (count && count != f.numPlanes)
            throw Refusal("AddBorders: color needs one value per plane (" + std::to_string(f.numPlanes) + ")");
        for (int p = 0; p < f.numPlanes; ++p) {
            // Black: the lowest value, neutral chroma for YUV.
            PlaneRange range = planeRange(f, p);
            // Zero is neutral for float chroma, while integer chroma has its neutral point at the
            // middle of the range. RGB and gray planes, and luma, take the lowest value.
            double black = (f.colorFamily == cfYUV && p > 0) ? (f.sampleType == stFloat ? 0.0 : range.middle) : range.low;
            d->colour[p] = storedColour(f, p, count ? *args.float64("color", p) : black);
        }
        // Frame n needs only input frame n, and the callback only reads d, so frames can be made
        // in parallel.
        createFilter(out, "AddBorders", std::move(d), addBordersGetFrame, fmParallel, rpStrictSpatial, core, vsapi);
    });
}

} // namespace fh::stdlib
