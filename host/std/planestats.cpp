// std.PlaneStats: minimum, maximum and average of one plane as frame
// properties, and the mean absolute difference to a second clip.
#include "std_common.hpp"
#include "std_functions.hpp"

#include "half_float.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fh::stdlib {
namespace {

struct PlaneStats : FilterBase {
    using FilterBase::FilterBase;
    // Checked against the format at creation, so the frame function uses it unchecked.
    int plane = 0;
    std::string keyMin, keyMax, keyAverage, keyDiff;  // the prefix and each statistic
    // True when a second node was added; it then sits at index 1, and frames[1] exists.
    bool hasB = false;
};

// Raw totals over the plane; the frame function divides sum and diff by the sample count and the
// scale.
struct Stats {
    double min = 0, max = 0, sum = 0, diff = 0;
};

struct PlaneView {
    const uint8_t *base;
    ptrdiff_t stride;
};

// T is the stored sample type, and value converts it to the type used for arithmetic, which lets
// half floats be stored as uint16_t but measured as double. Integer samples are summed in
// uint64_t, so their totals stay exact until the conversion to double at the end; floats are
// summed in double.
template <typename T, typename Value>
Stats measure(PlaneView a, const PlaneView *b, int w, int h, Value value) {
    using V = decltype(value(T{}));
    using Acc = std::conditional_t<std::is_integral_v<V>, uint64_t, double>;
    // The first sample seeds both extremes, so the plane must hold at least one sample.
    V lo = value(*reinterpret_cast<const T *>(a.base)), hi = lo;
    Acc sum = 0, diff = 0;
    for (int y = 0; y < h; ++y) {
        // Stride is in bytes, so the row offset is added before the cast to T.
        const T *ra = reinterpret_cast<const T *>(a.base + a.stride * y);
        for (int x = 0; x < w; ++x) {
            V v = value(ra[x]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += Acc(v);
        }
        // Without a second plane diff stays 0.
        if (!b) continue;
        const T *rb = reinterpret_cast<const T *>(b->base + b->stride * y);
        for (int x = 0; x < w; ++x) {
            V va = value(ra[x]), vb = value(rb[x]);
            // Subtracting the smaller from the larger matters for integers: V is unsigned there,
            // and 3 - 5 would wrap around.
            diff += Acc(va > vb ? va - vb : vb - va);
        }
    }
    return Stats{double(lo), double(hi), double(sum), double(diff)};
}

const VSFrame *VS_CC planeStatsGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                        VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<PlaneStats *>(instanceData);
    if (reason == arInitial) {
        requestAll(n, d->nodes, ctx, vsapi);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    // The frames vector holds the references that keep the plane pointers in a and bv valid, so
    // measuring has to finish inside this lambda.
    return guardFrame(ctx, vsapi, "PlaneStats", [&]() -> const VSFrame * {
        std::vector<Frame> frames = fetchAll(n, d->nodes, ctx, vsapi, "PlaneStats");
        const VSFrame *fa = frames[0].get();
        const VSVideoFormat &f = d->vi.format;
        int p = d->plane;
        // Sizes are asked per plane, since a subsampled chroma plane is smaller than the clip.
        int w = vsapi->getFrameWidth(fa, p), h = vsapi->getFrameHeight(fa, p);
        PlaneView a{vsapi->getReadPtr(fa, p), vsapi->getStride(fa, p)};
        PlaneView bv{};
        if (d->hasB) bv = PlaneView{vsapi->getReadPtr(frames[1].get(), p), vsapi->getStride(frames[1].get(), p)};
        const PlaneView *b = d->hasB ? &bv : nullptr;
        Stats s;
        // The format of the first clip picks the reader for both clips; planeStatsCreate has
        // refused pairs whose formats differ.
        if (f.sampleType == stInteger && f.bytesPerSample == 1)
            s = measure<uint8_t>(a, b, w, h, [](uint8_t v) { return uint32_t(v); });
        else if (f.sampleType == stInteger)
            s = measure<uint16_t>(a, b, w, h, [](uint16_t v) { return uint32_t(v); });
        else if (f.bitsPerSample == 16)
            s = measure<uint16_t>(a, b, w, h, [](uint16_t v) { return double(halfToFloat(v)); });
        else
            s = measure<float>(a, b, w, h, [](float v) { return double(v); });

        // The source frame is const, so the properties are written to a copy, which is also the
        // filter's output.
        VSFrame *dst = shallowCopy(fa, core, vsapi);
        VSMap *props = vsapi->getFramePropertiesRW(dst);
        double count = double(w) * double(h);
        // Averages and differences of integer clips are normalised to 0 to 1. Four 8-bit samples
        // 0, 0, 255, 255 sum to 510, and 510 / 4 / 255 = 0.5. Minimum and maximum are stored
        // unscaled.
        double scale = f.sampleType == stInteger ? double((1 << f.bitsPerSample) - 1) : 1.0;
        if (f.sampleType == stInteger) {
            vsapi->mapSetInt(props, d->keyMin.c_str(), int64_t(s.min), maReplace);
            vsapi->mapSetInt(props, d->keyMax.c_str(), int64_t(s.max), maReplace);
        } else {
            vsapi->mapSetFloat(props, d->keyMin.c_str(), s.min, maReplace);
            vsapi->mapSetFloat(props, d->keyMax.c_str(), s.max, maReplace);
        }
        vsapi->mapSetFloat(props, d->keyAverage.c_str(), s.sum / count / scale, maReplace);
        if (b) vsapi->mapSetFloat(props, d->keyDiff.c_str(), s.diff / count / scale, maReplace);
        return dst;
    });
}

} // namespace

void VS_CC planeStatsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "PlaneStats", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<PlaneStats>(vsapi);
        d->nodes.add(args.requiredNode("clipa"));
        // The second clip is optional and must be added after clipa, because the frame function
        // tells the two apart by index.
        if (VSNode *b = args.node("clipb")) {
            d->nodes.add(b);
            d->hasB = true;
        }
        d->vi = d->nodes.info(0);
        const VSVideoFormat &f = d->vi.format;
        if (!isConstant(d->vi)) throw Refusal("PlaneStats: only clips with constant format and dimensions are allowed");
        bool supported = (f.sampleType == stInteger && f.bitsPerSample <= 16) ||
                         (f.sampleType == stFloat && (f.bitsPerSample == 16 || f.bitsPerSample == 32));
        if (!supported) throw Refusal("PlaneStats: only 8-16 bit integer and 16/32 bit float input is supported");
        // measure walks the second plane with the first one's width, height and sample type, so a
        // mismatch would read the wrong memory.
        if (d->hasB) {
            const VSVideoInfo &b = d->nodes.info(1);
            if (!sameFormat(b.format, f) || !sameFrameSize(b, d->vi))
                throw Refusal("PlaneStats: both clips must have the same format and dimensions");
        }
        d->plane = args.int32("plane", 0);
        if (d->plane < 0 || d->plane >= f.numPlanes) throw Refusal("PlaneStats: invalid plane specified");
        std::string prefix = args.data("prop").value_or("PlaneStats");
        // The Min key goes through propertyName; the other three keys share its prefix. With the
        // default prefix the keys are PlaneStatsMin, PlaneStatsMax, PlaneStatsAverage and
        // PlaneStatsDiff.
        d->keyMin = propertyName(prefix + "Min", "PlaneStats", vsapi);
        d->keyMax = prefix + "Max";
        d->keyAverage = prefix + "Average";
        d->keyDiff = prefix + "Diff";
        createFilter(out, "PlaneStats", std::move(d), planeStatsGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
