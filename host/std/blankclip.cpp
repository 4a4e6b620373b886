// std.BlankClip: a clip of one colour, by default 640x480 RGB24 at 24 fps
// for 240 frames, or shaped after a given clip.
#include "std_common.hpp"
#include "std_functions.hpp"

#include "half_float.hpp"

#include <cmath>
#include <cstring>
#include <sstream>

namespace fh::stdlib {
namespace {

// Creation builds one frame, and this object holds one reference to it until it is destroyed.
// Requesters get references of their own, so a frame already handed out outlives the filter.
struct BlankClip : FilterBase {
    using FilterBase::FilterBase;
    // The frame is still null when creation is refused before allocation, for instance for a bad
    // width, and the destructor also runs on that path.
    ~BlankClip() override {
        if (frame) api->freeFrame(frame);
    }
    const VSAPI *api = nullptr;
    const VSFrame *frame = nullptr;  // every output frame is this one
};

// T must be as wide as the plane's bytesPerSample. The stride counts bytes, so the row address is
// worked out on the byte pointer before the cast to T.
template <typename T>
void fillPlane(VSFrame *f, int plane, T value, const VSAPI *vsapi) {
    int w = vsapi->getFrameWidth(f, plane);
    int h = vsapi->getFrameHeight(f, plane);
    ptrdiff_t stride = vsapi->getStride(f, plane);
    uint8_t *base = vsapi->getWritePtr(f, plane);
    for (int y = 0; y < h; ++y) {
        T *row = reinterpret_cast<T *>(base + stride * y);
        for (int x = 0; x < w; ++x) row[x] = value;
    }
}

// The default colour: black, with neutral chroma for YUV.
double defaultColor(const VSVideoFormat &f, int plane) {
    if (f.colorFamily != cfYUV || plane == 0 || f.sampleType == stFloat) return 0.0;
    // Integer chroma is centred on half the range: 8-bit samples give 1 << 7 = 128.
    return double(1 << (f.bitsPerSample - 1));
}

// No input frames are requested, so the first activation already returns the result. The frame
// number is ignored, and each call adds a reference because the caller releases the one it
// receives.
const VSFrame *VS_CC blankClipGetFrame(int, int reason, void *instanceData, void **, VSFrameContext *, VSCore *,
                                       const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    return vsapi->addFrameRef(static_cast<BlankClip *>(instanceData)->frame);
}

} // namespace

void VS_CC blankClipCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "BlankClip", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<BlankClip>(vsapi);
        d->api = vsapi;
        VSVideoInfo &vi = d->vi;
        // Settings are layered: these defaults first, then what the model clip knows, then
        // explicit arguments. Validation waits until all three have been applied.
        vsapi->getVideoFormatByID(&vi.format, pfRGB24, core);
        vi.width = 640;
        vi.height = 480;
        vi.fpsNum = 24;
        vi.fpsDen = 1;
        vi.numFrames = 240;
        if (VSNode *node = args.node("clip")) {
            Nodes model(vsapi);
            model.add(node);
            const VSVideoInfo &src = model.info(0);
            // A model with varying format, size or frame rate reports an undefined family or
            // zeros, and for those fields the defaults stay.
            if (src.format.colorFamily != cfUndefined) vi.format = src.format;
            if (src.width > 0) vi.width = src.width;
            if (src.height > 0) vi.height = src.height;
            if (src.fpsNum > 0 && src.fpsDen > 0) {
                vi.fpsNum = src.fpsNum;
                vi.fpsDen = src.fpsDen;
            }
            vi.numFrames = src.numFrames;
        }
        vi.width = args.int32("width", vi.width);
        vi.height = args.int32("height", vi.height);
        if (auto id = args.int64("format")) {
            auto f = formatFromId(*id, core, vsapi);
            if (!f) throw Refusal("BlankClip: invalid format " + std::to_string(*id));
            vi.format = *f;
        }
        if (args.has("fpsnum") || args.has("fpsden")) {
            vi.fpsNum = args.int64Or("fpsnum", vi.fpsNum);
            // fpsnum alone implies a denominator of 1, so a 30000/1001 model with fpsnum=25 gives
            // 25/1 and not 25/1001. fpsden alone keeps the numerator reached so far.
            vi.fpsDen = args.int64Or("fpsden", args.has("fpsnum") ? 1 : vi.fpsDen);
        }
        vi.numFrames = args.int32("length", vi.numFrames);

        if (vi.width <= 0 || vi.height <= 0) throw Refusal("BlankClip: invalid width or height");
        // With subSamplingW = 1 the width must be even, so 641 is refused; otherwise the chroma
        // planes would not cover whole samples.
        if (vi.width % (1 << vi.format.subSamplingW) || vi.height % (1 << vi.format.subSamplingH))
            throw Refusal("BlankClip: width and height must be multiples of the format's subsampling");
        if (vi.fpsNum < 0 || vi.fpsDen < 1 || (vi.fpsNum == 0 && args.has("fpsnum")))
            throw Refusal("BlankClip: invalid frame rate");
        reduceRational(vi.fpsNum, vi.fpsDen);
        if (vi.numFrames <= 0) throw Refusal("BlankClip: invalid length");

        const VSVideoFormat &f = vi.format;
        int numColors = args.count("color");
        if (numColors != 0 && numColors != 1 && numColors != f.numPlanes)
            throw Refusal("BlankClip: color must have one value or one per plane (" + std::to_string(f.numPlanes) +
                          ")");
        VSFrame *frame = vsapi->newVideoFrame(&f, vi.width, vi.height, nullptr, core);
        if (!frame) throw Refusal("BlankClip: cannot allocate the frame");
        // The filter takes ownership before the colours are checked, so a refusal in the loop
        // below frees the frame through the destructor.
        d->frame = frame;
        for (int p = 0; p < f.numPlanes; ++p) {
            // A single colour value is repeated for every plane; otherwise value p belongs to
            // plane p.
            double v = numColors ? *args.float64("color", numColors == 1 ? 0 : p) : defaultColor(f, p);
            if (f.sampleType == stInteger) {
                // The shift is done in 64 bits so that 32-bit samples get 4294967295 as their
                // maximum without overflow.
                double maxValue = double((int64_t(1) << f.bitsPerSample) - 1);
                // Written as a negated range test so that NaN, which fails both comparisons, is
                // refused too.
                if (!(v >= 0 && v <= maxValue))
                    {
                    std::ostringstream text;
                    text << "BlankClip: color value " << v << " out of range for the format";
                    throw Refusal(text.str());
                }
                // Halves round away from zero, so 127.5 becomes 128.
                uint32_t iv = uint32_t(std::lround(v));
                if (f.bytesPerSample == 1) fillPlane<uint8_t>(frame, p, uint8_t(iv), vsapi);
                else if (f.bytesPerSample == 2) fillPlane<uint16_t>(frame, p, uint16_t(iv), vsapi);
                else fillPlane<uint32_t>(frame, p, iv, vsapi);
            } else if (f.bitsPerSample == 16) {
                // Half floats are written as their 16-bit patterns, hence the integer fill type.
                fillPlane<uint16_t>(frame, p, floatToHalf(float(v)), vsapi);
            } else {
                fillPlane<float>(frame, p, float(v), vsapi);
            }
        }
        // A frame's duration is the reciprocal of the rate: 24/1 fps is stored as 1/24. The
        // properties are written here, before the frame is shared with any requester.
        VSMap *props = vsapi->getFramePropertiesRW(frame);
        if (vi.fpsNum > 0) {
            vsapi->mapSetInt(props, "_DurationNum", vi.fpsDen, maReplace);
            vsapi->mapSetInt(props, "_DurationDen", vi.fpsNum, maReplace);
        }
        createFilter(out, "BlankClip", std::move(d), blankClipGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
