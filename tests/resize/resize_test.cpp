// The resize namespace through the host: conversions of flat frames in
// every kernel and a spread of formats and sizes (flat stays flat, planes
// stay inside their frames), and refusals that hold no reference.
#include <framehost/host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Conversion {
    const char *kernel;
    VSPresetVideoFormat from, to;
    int width, height, out_width, out_height;
};

// googletest needs unique names made of letters, digits and underscores. The index keeps cases
// apart that share a kernel, as the two Bicubic ones do.
std::string name_of(const testing::TestParamInfo<Conversion> &info) {
    const Conversion &c = info.param;
    return std::string(c.kernel) + "_" + std::to_string(info.index) + "_" + std::to_string(c.out_width) + "x" +
           std::to_string(c.out_height);
}

// Flat planes at a mid value of the format (0.5 luma, 0 chroma for float YUV).
void fill_flat(fh::Frame &f) {
    const VSVideoFormat &fmt = f.format();
    for (int p = 0; p < fmt.numPlanes; ++p)
        for (int y = 0; y < f.height(p); ++y) {
            if (fmt.sampleType == stFloat) {
                // Float chroma is centred on 0, while integer chroma is centred on half the range,
                // so only this branch has to tell the planes apart.
                float v = (fmt.colorFamily == cfYUV && p > 0) ? 0.0f : 0.5f;
                float *row = f.write_row<float>(p, y);
                for (int x = 0; x < f.width(p); ++x) row[x] = v;
            } else if (fmt.bytesPerSample == 1) {
                uint8_t *row = f.write_row<uint8_t>(p, y);
                for (int x = 0; x < f.width(p); ++x) row[x] = 128;
            } else {
                uint16_t *row = f.write_row<uint16_t>(p, y);
                // Half the range at the format's depth: 512 for 10 bits and 32768 for 16 bits.
                for (int x = 0; x < f.width(p); ++x) row[x] = uint16_t(1 << (fmt.bitsPerSample - 1));
            }
        }
}

// Double holds each of the three sample types exactly, so the widening adds no error to the
// comparisons.
double sample(const fh::Frame &f, int p, int x, int y) {
    const VSVideoFormat &fmt = f.format();
    if (fmt.sampleType == stFloat) return f.at<float>(p, x, y);
    return fmt.bytesPerSample == 1 ? f.at<uint8_t>(p, x, y) : f.at<uint16_t>(p, x, y);
}

class ResizeConversion : public testing::TestWithParam<Conversion> {};

TEST_P(ResizeConversion, FlatFramesStayFlatAtTheRequestedSize) {
    const Conversion &c = GetParam();
    fh::Core core(4);
    VSVideoFormat from{}, to{};
    ASSERT_TRUE(fh::api()->getVideoFormatByID(&from, c.from, core.get()));
    ASSERT_TRUE(fh::api()->getVideoFormatByID(&to, c.to, core.get()));
    fh::Frame f = core.new_frame(from, c.width, c.height);
    fill_flat(f);
    // One frame serves all three positions, so the outputs for n = 0 to 2 come from identical
    // input.
    fh::Clip src = core.clip_from_frames({f, f, f});
    fh::Map args;
    args.set("clip", src).set("width", c.out_width).set("height", c.out_height).set("format", int64_t(c.to));
    // Each matrix argument is passed only when its side is YUV. Converting YUV to RGB needs
    // matrix_in, as a later test shows.
    if (from.colorFamily == cfYUV) args.set("matrix_in", "709");
    if (to.colorFamily == cfYUV) args.set("matrix", "709");
    fh::Clip out = core.clip("resize", c.kernel, args);
    // Float sums of filter taps are not exactly 1: flat within rounding there.
    const double tolerance = to.sampleType == stFloat ? 1e-5 : 0.0;
    ASSERT_EQ(out.width(), c.out_width);
    ASSERT_EQ(out.height(), c.out_height);
    for (int n = 0; n < 3; ++n) {
        fh::Frame g = out.frame(n);
        ASSERT_EQ(g.width(0), c.out_width);
        for (int p = 0; p < to.numPlanes; ++p) {
            // Samples are compared with the first one of their plane, not with a computed colour,
            // so this proves flatness and not the converted value.
            double first = sample(g, p, 0, 0);
            for (int y = 0; y < g.height(p); ++y)
                for (int x = 0; x < g.width(p); ++x)
                    ASSERT_NEAR(sample(g, p, x, y), first, tolerance)
                        << "frame " << n << " plane " << p << " at " << x << "," << y;
        }
        // The property uses the standard matrix codes: 0 for RGB, 1 for BT.709, which is what the
        // arguments asked for, and 2 for unspecified on gray output.
        EXPECT_EQ(g.prop_int("_Matrix"), to.colorFamily == cfRGB ? 0 : to.colorFamily == cfYUV ? 1 : 2);
    }
}

// Sizes fit the subsampling: the 4:2:0 sides are even in both directions, while the odd 31x17 is
// used for a 4:4:4 output. The Spline36 case keeps its size, so it exercises the format conversion
// alone.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ResizeConversion,
    testing::Values(Conversion{"Point", pfYUV420P8, pfYUV420P8, 33 * 2, 17 * 2, 130, 70},
                    Conversion{"Bilinear", pfYUV420P8, pfYUV444P8, 64, 36, 31, 17},
                    Conversion{"Bicubic", pfYUV422P10, pfYUV420P16, 50, 20, 100, 40},
                    Conversion{"Spline16", pfYUV444P16, pfYUV444PS, 17, 9, 64, 64},
                    Conversion{"Spline36", pfYUV420P8, pfRGB24, 48, 32, 48, 32},
                    Conversion{"Lanczos", pfRGB24, pfYUV420P8, 40, 30, 20, 16},
                    Conversion{"Bicubic", pfGray8, pfGrayS, 7, 5, 3, 2}),
    name_of);

struct Refusal {
    const char *label;
    const char *key;
    const char *value;
    const char *message;
};

class ResizeRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ResizeRefusal, ReportsAndReleasesTheClip) {
    const Refusal &r = GetParam();
    fh::Core core(2);
    fh::Clip src = core.clip("std", "BlankClip", fh::Map().set("width", 64).set("height", 32)
                                                     .set("format", int64_t(pfYUV420P8)).set("length", 2));
    fh::Map args;
    // The one bad argument is the only addition to a valid clip, so the refusal must come from it
    // and the message must quote its value.
    args.set("clip", src).set(r.key, r.value);
    EXPECT_EQ(core.error_of("resize", "Bicubic", args), r.message);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ResizeRefusal,
    testing::Values(Refusal{"range", "range", "tv", "resize.Bicubic: range must be one of \"limited\", \"full\", not \"tv\""},
                    Refusal{"dither", "dither_type", "x",
                            "resize.Bicubic: dither_type must be one of \"none\", \"ordered\", \"random\", "
                            "\"error_diffusion\", not \"x\""},
                    Refusal{"cpu", "cpu_type", "avx9",
                            "resize.Bicubic: cpu_type must be one of \"none\", \"auto\", \"auto64\", not \"avx9\""},
                    Refusal{"chroma", "chromaloc", "middle",
                            "resize.Bicubic: chromaloc must be one of \"left\", \"center\", \"top_left\", \"top\", "
                            "\"bottom_left\", \"bottom\", not \"middle\""}),
    [](const testing::TestParamInfo<Refusal> &i) { return std::string(i.param.label); });

// The parameterised suite is registered under the prefix Arguments, so the plain tests with this
// name form a suite of their own and do not use the class above.
TEST(ResizeRefusal, FramesFailingConversionReportThroughTheFrame) {
    fh::Core core(2);
    fh::Clip src = core.clip("std", "BlankClip", fh::Map().set("width", 16).set("height", 16)
                                                     .set("format", int64_t(pfYUV420P8)).set("length", 2));
    // Creation succeeds because the matrix could still arrive as a frame property. Only the
    // request for a frame can show that it is missing.
    fh::Clip rgb = core.clip("resize", "Point", fh::Map().set("clip", src).set("format", int64_t(pfRGB24)));
    EXPECT_EQ(rgb.frame_error(1),
              "frame 1 of resize.Point: converting YUV to RGB needs matrix_in (or a \"_Matrix\" frame property)");
}

// A clip that declares one size and serves frames of another, as a faulty
// filter upstream might.
struct LyingSource {
    // This reference keeps the frame alive as long as the filter instance exists.
    fh::Frame frame;
};

const VSFrame *VS_CC lying_get_frame(int, int reason, void *inst, void **, VSFrameContext *, VSCore *,
                                     const VSAPI *vsapi) {
    // The source has no inputs to wait for, so it answers on the first activation and has nothing
    // to do for other reasons.
    if (reason != arInitial) return nullptr;
    // The host takes over the reference that is returned, so a new one is added each time and the
    // stored one stays valid for the next request. The frame number is ignored.
    return vsapi->addFrameRef(static_cast<LyingSource *>(inst)->frame.get());
}

// Called by the host when it destroys the filter; the delete pairs with the new in the test below.
void VS_CC lying_free(void *inst, VSCore *, const VSAPI *) { delete static_cast<LyingSource *>(inst); }

TEST(ResizeRefusal, FramesThatContradictTheirClipAreRefused) {
    fh::Core core(2);
    VSVideoFormat gray = core.query_format(cfGray, stInteger, 8);
    // This describes 64x32 gray frames, while the frame stored in the source is 8x4; only the
    // format agrees.
    VSVideoInfo vi{};
    vi.format = gray;
    vi.width = 64;
    vi.height = 32;
    vi.fpsNum = 25;
    vi.fpsDen = 1;
    vi.numFrames = 2;
    // The filter owns this object through its instance data and lying_free destroys it, so the
    // test must not delete it.
    auto *src = new LyingSource{core.new_frame(gray, 8, 4)};
    fh::Clip liar = fh::Clip::adopt(
        fh::api()->createVideoFilter2("Liar", &vi, lying_get_frame, lying_free, fmParallel, nullptr, 0, src, core.get()));
    fh::Clip out = core.clip("resize", "Bilinear", fh::Map().set("clip", liar).set("width", 128).set("height", 64));
    // Creating the resize filter succeeds, since at that point only the declared size is known;
    // the mismatch surfaces with the frame. The number appears twice in the text, once for the
    // requested frame and once for the source frame.
    EXPECT_EQ(out.frame_error(1), "frame 1 of resize.Bilinear: frame 1 does not have the clip's format and size");
}

} // namespace
