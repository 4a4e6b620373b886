// Lissar loaded by framehost (API 3) and called from the API-4 side.
#include "../kerno/host_clips.hpp"
#include "../kerno/test_seed.hpp"
#include "blur_plain_loop.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

class LissarPlugin : public testing::Test {
protected:
    // As a fixture member the core outlives the clips, maps and frames that are local to a test
    // body.
    fh::Core core{2};
    std::mt19937 rng{test_seed()};

    fh::Frame noisy_frame(const VSVideoFormat &f, int w, int h) {
        const int max_sample = (1 << f.bitsPerSample) - 1;
        // Keeps all samples in range without clamping. For 8 bits base is 20 to 234, so the left
        // half reaches at most 234 + 12 + 1 = 247 and the right half at most 255 - 10 + 8 + 1 =
        // 254.
        const int base = int(rng() % uint32_t(max_sample - 40)) + 20;
        return hc::make_frame(core, f, w, h, [&](int, int x, int y) {
            return double(x < w / 2 ? base + int(rng() % 25) - 12 : max_sample - base / 2 + int(rng() % 9)) +
                   (y % 3 ? 0 : 1);
        });
    }
    fh::Map args(const fh::Clip &clip) { return fh::Map().set("input", clip); }
    std::vector<int> plane(const fh::Frame &f, int p) {
        std::vector<int> out;
        for (double v : hc::plane_values(f, p)) out.push_back(int(v));
        return out;
    }
};

struct BlurCase {
    const char *name;
    int family, bits, ssw, ssh, w, h;
    double threshold; // < -1000: argument left out (default 5.5)
    int64_t radius;   // -100: left out (default 2)
    int radius_used;
};
// The defaults case passes neither argument, so it also pins 5.5 and 2. In the low 32 bits case
// the radius is 2 to the power 32 plus 1, whose lower half is 1, the radius the plain loop then
// uses.
const BlurCase kBlurCases[] = {
    {"gray8_defaults", cfGray, 8, 0, 0, 37, 12, -2000, -100, 2},
    {"yuv420p8_radius_3", cfYUV, 8, 1, 1, 40, 18, 4.0, 3, 3},
    {"rgb24_radius_1", cfRGB, 8, 0, 0, 19, 9, 8.0, 1, 1},
    {"yuv444p16_threshold_2000", cfYUV, 16, 0, 0, 30, 10, 2000.0, 2, 2},
    {"gray16_negative_threshold", cfGray, 16, 0, 0, 25, 7, -3.0, 1, 1},
    {"gray8_radius_low_32_bits", cfGray, 8, 0, 0, 20, 6, 5.5, (int64_t(1) << 32) + 1, 1},
    {"gray8_radius_0", cfGray, 8, 0, 0, 17, 5, 5.5, 0, 0},
};

class LissarBlur : public LissarPlugin, public testing::WithParamInterface<BlurCase> {};

TEST_P(LissarBlur, EveryPlaneEqualsThePlainLoop) {
    const BlurCase c = GetParam();
    const VSVideoFormat f = core.query_format(c.family, stInteger, c.bits, c.ssw, c.ssh);
    fh::Frame in = noisy_frame(f, c.w, c.h);
    // The property is set before the clip is built from the frame, and finding it on the output
    // shows that frame properties are carried over.
    fh::api()->mapSetInt(in.props_rw(), "Marker", 7, maReplace);
    fh::Map a = args(core.clip_from_frames({in}));
    if (c.threshold > -1000) a.set("threshold", c.threshold);
    if (c.radius != -100) a.set("radius", c.radius);
    const fh::Frame out = core.clip("lissar", "lissar", a).frame(0);
    EXPECT_EQ(out.prop_int("Marker"), 7);
    // The default 5.5 becomes 13.75. The same t serves each plane and both depths, so a 16-bit
    // clip needs a threshold in its own sample units, as the case with 2000 shows.
    const float t = float(c.threshold > -1000 ? c.threshold : 5.5) * 2.5f;
    // Size and samples are taken per plane: a 40x18 frame with both subsampling shifts at 1 has
    // 20x9 chroma, whose borders are clamped at that size.
    for (int p = 0; p < f.numPlanes; ++p)
        EXPECT_EQ(plane(out, p), plain::blur(plane(in, p), in.width(p), in.height(p), c.radius_used, t,
                                             (1 << c.bits) - 1))
            << "plane " << p;
}

INSTANTIATE_TEST_SUITE_P(Arguments, LissarBlur, testing::ValuesIn(kBlurCases),
                         [](const auto &info) { return std::string(info.param.name); });

// In the plain loop's terms t is 0: a differing neighbour gives minus infinity and an equal one 0
// / 0, and both end as weight 0. With no weight left the centre sample is returned.
TEST_F(LissarPlugin, ThresholdZeroKeepsEverySample) {
    const VSVideoFormat f = core.query_format(cfYUV, stInteger, 8, 1, 1);
    const fh::Frame in = noisy_frame(f, 24, 12);
    const fh::Frame out =
        core.clip("lissar", "lissar", args(core.clip_from_frames({in})).set("threshold", 0.0).set("radius", 3))
            .frame(0);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(plane(out, p), plane(in, p)) << p;
}

struct ErrorCase {
    const char *name;
    int family, type, bits; // family 0: variable format
    int w;                  // 0: variable size
    int64_t radius;
    const char *message;
};
const char kFormatMsg[] = "Invalid input clip, only Gray, YUV or RGB and P8 or P16 input supported";
// Radius 2 to the power 31 is positive as a 64-bit argument, but its low 32 bits read as a signed
// int are -2147483648, hence the message about negative values.
const ErrorCase kErrors[] = {
    {"variable_format", cfUndefined, stInteger, 8, 16, 2, "Invalid input clip, only constant format input supported"},
    {"variable_size", cfGray, stInteger, 8, 0, 2, "Invalid input clip, only constant format input supported"},
    {"ten_bit", cfYUV, stInteger, 10, 16, 2, kFormatMsg},
    {"float", cfGray, stFloat, 32, 16, 2, kFormatMsg},
    {"half_float", cfRGB, stFloat, 16, 16, 2, kFormatMsg},
    {"negative_radius", cfGray, stInteger, 8, 16, -1, "Invalid radius, must not be negative"},
    {"radius_low_bits_negative", cfGray, stInteger, 8, 16, int64_t(1) << 31, "Invalid radius, must not be negative"},
};

class LissarErrors : public LissarPlugin, public testing::WithParamInterface<ErrorCase> {};

TEST_P(LissarErrors, RefusedWithTheMessageAndTheClipReleased) {
    const ErrorCase c = GetParam();
    // The probe is declared outside the block so that it can be read after the map and its clip
    // are gone. A reference still held by the refused call would keep freed false.
    hc::ReleaseProbe probe;
    {
        // The variable format is a zeroed struct, as there is no real format to query for it.
        const VSVideoFormat f = c.family == cfUndefined ? VSVideoFormat{} : core.query_format(c.family, c.type, c.bits);
        // The width also serves as the height, so w = 0 describes a clip with neither dimension
        // fixed.
        const fh::Map a = args(hc::described_clip(core, f, c.w, c.w, &probe)).set("radius", c.radius);
        EXPECT_EQ(core.error_of("lissar", "lissar", a), c.message);
    }
    EXPECT_TRUE(probe.freed);
}

INSTANTIATE_TEST_SUITE_P(Arguments, LissarErrors, testing::ValuesIn(kErrors),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
