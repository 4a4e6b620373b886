// vscosq loaded by framehost (API 3) and called from the API-4 side.
#include "../kerno/host_clips.hpp"
#include "../kerno/test_seed.hpp"
#include "written_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Shared by the format, block mean and error tests. args packs the two arguments of dct.Filter,
// and the number of factors is left open so that the error cases can pass too few or too many.
class CosqPlugin : public testing::Test {
protected:
    fh::Core core{2};
    std::mt19937 rng{test_seed()};
    fh::Map args(const fh::Clip &clip, const std::vector<double> &factors) {
        return fh::Map().set("clip", clip).set("factors", factors);
    }
};

struct FormatCase {
    const char *name;
    int family, type, bits, ssw, ssh, w, h;
};
// No size is a multiple of 8 in both directions, so partial blocks and their zero padding are
// covered too. Subsampling adds further odd sizes: 36 x 18 in 4:2:0 has chroma planes of 18 x 9.
const FormatCase kFormats[] = {
    {"gray8_12x10", cfGray, stInteger, 8, 0, 0, 12, 10},
    {"yuv420p8", cfYUV, stInteger, 8, 1, 1, 36, 18},
    {"yuv422p10", cfYUV, stInteger, 10, 1, 0, 26, 9},
    {"rgb48", cfRGB, stInteger, 16, 0, 0, 17, 8},
    {"yuv444ps", cfYUV, stFloat, 32, 0, 0, 20, 12},
    {"rgbs", cfRGB, stFloat, 32, 0, 0, 20, 12},
};

class CosqFormats : public CosqPlugin, public testing::WithParamInterface<FormatCase> {};

// Every plane equals the written-order recomputation bit for bit; float
// chroma of YUV keeps -0.5 .. 0.5, every other float plane 0 .. 1.
TEST_P(CosqFormats, EveryPlaneEqualsTheWrittenOrder) {
    const FormatCase c = GetParam();
    const VSVideoFormat f = core.query_format(c.family, c.type, c.bits, c.ssw, c.ssh);
    const bool is_float = c.type == stFloat;
    // The largest integer sample, for example 1023 for 10 bits and 65535 for 16 bits.
    const double max_value = is_float ? 1.0 : double((1 << c.bits) - 1);
    // unit runs from 0 to 1 in steps of 0.001. Integer planes scale and floor it, so 0.5 becomes
    // 127 in 8 bits, while float chroma is shifted to be centred on zero.
    fh::Frame in = hc::make_frame(core, f, c.w, c.h, [&](int p, int, int) {
        const double unit = double(rng() % 1001) / 1000.0;
        if (!is_float) return std::floor(unit * max_value);
        return c.family == cfYUV && p > 0 ? unit - 0.5 : unit;
    });
    // Put on the input only, so finding it on the output shows that the filter carries frame
    // properties over.
    fh::api()->mapSetInt(in.props_rw(), "Marker", 3, maReplace);
    // The first factor is 1, so the block mean keeps its weight. The larger ones amplify detail,
    // which can push samples past the range and bring the clamp into play.
    const std::vector<double> factors = {1.0, 1.3, 1.1, 0.9, 1.6, 0.4, 1.8, 2.0};
    const fh::Frame out = core.clip("dct", "Filter", args(core.clip_from_frames({in}), factors)).frame(0);
    EXPECT_EQ(out.prop_int("Marker"), 3);
    for (int p = 0; p < f.numPlanes; ++p) {
        const bool chroma = is_float && c.family == cfYUV && p > 0;
        const double low = chroma ? -0.5 : 0.0, high = chroma ? 0.5 : max_value;
        const std::vector<double> want =
            written::filter(hc::plane_values(in, p), in.width(p), in.height(p), factors.data(), low, high);
        const std::vector<double> got = hc::plane_values(out, p);
        ASSERT_EQ(got.size(), want.size());
        bool above_half = false;
        for (size_t k = 0; k < got.size(); ++k) {
            // The recomputation yields doubles, so they are converted the way the plane stores
            // them before the exact comparison: rounded to float, or cut to an integer, as 99.7
            // becomes 99.
            const double w = is_float ? double(float(want[k])) : double(int(want[k]));
            ASSERT_EQ(got[k], w) << "plane " << p << " sample " << k;
            above_half |= got[k] > 0.5;
        }
        // Catches a plane of range 0 .. 1 that was clamped to the chroma limit of 0.5. Chroma
        // itself is left out because it cannot exceed 0.5.
        if (is_float && !chroma) {
            EXPECT_TRUE(above_half) << "plane " << p << " lost its upper half";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CosqFormats, testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.name); });

// With only the first factor set, each 8 x 8 block collapses to its mean. The left block
// alternates 64 and 65, giving 64.5, and the right one has rows of 0 and 10, giving 5. The
// tolerance of 1 leaves room for the cut to whole numbers.
TEST_F(CosqPlugin, DcOnlyFactorsGiveBlockMeans) {
    const VSVideoFormat f = core.query_format(cfGray, stInteger, 8);
    const fh::Frame in = hc::make_frame(core, f, 16, 8, [](int, int x, int y) { return x < 8 ? 64.0 + (x + y) % 2 : 10.0 * (y % 2); });
    const fh::Frame out =
        core.clip("dct", "Filter", args(core.clip_from_frames({in}), {1, 0, 0, 0, 0, 0, 0, 0})).frame(0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_NEAR(out.at<uint8_t>(0, x, y), x < 8 ? 64.5 : 5.0, 1.0) << x << "," << y;
}

// One refused call. The message is compared in full, so any change of wording in the plugin has to
// be repeated here.
struct ErrorCase {
    const char *name;
    int family, type, bits; // family 0: variable format
    int w;                  // 0: variable size
    std::vector<double> factors;
    const char *message;
};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const char kFormatMsg[] = "dct.Filter: only 8-16 bit integer or 32-bit float formats are supported.";
// Each row breaks one rule and keeps the other arguments valid, so the message can only come from
// that rule. Factor positions in the messages count from 0: the NaN in fourth place is reported as
// element 3.
const ErrorCase kErrors[] = {
    {"variable_format", cfUndefined, stInteger, 8, 16, {1, 1, 1, 1, 1, 1, 1, 1},
     "dct.Filter: only constant format input is supported."},
    {"variable_size", cfGray, stInteger, 8, 0, {1, 1, 1, 1, 1, 1, 1, 1},
     "dct.Filter: only constant format input is supported."},
    {"half_float", cfYUV, stFloat, 16, 16, {1, 1, 1, 1, 1, 1, 1, 1}, kFormatMsg},
    {"int32", cfGray, stInteger, 32, 16, {1, 1, 1, 1, 1, 1, 1, 1}, kFormatMsg},
    {"seven_factors", cfGray, stInteger, 8, 16, {1, 1, 1, 1, 1, 1, 1}, "dct.Filter: 8 factors must be passed."},
    {"nine_factors", cfGray, stInteger, 8, 16, {1, 1, 1, 1, 1, 1, 1, 1, 1}, "dct.Filter: 8 factors must be passed."},
    {"nan_factor", cfGray, stInteger, 8, 16, {1, 1, 1, kNaN, 1, 1, 1, 1},
     "dct.Filter: 3 element in factors array is not a valid real number."},
    {"infinite_factor", cfGray, stInteger, 16, 16, {-kInf, 1, 1, 1, 1, 1, 1, 1},
     "dct.Filter: 0 element in factors array is not a valid real number."},
};

class CosqErrors : public CosqPlugin, public testing::WithParamInterface<ErrorCase> {};

// The probe is declared outside the inner block so that it outlives the clip. It is read only
// after the argument map and the clip handle are gone, so a reference still held by the refused
// call would show.
TEST_P(CosqErrors, RefusedWithTheMessageAndTheClipReleased) {
    const ErrorCase &c = GetParam();
    hc::ReleaseProbe probe;
    {
        // An undefined family is not looked up; the zeroed format itself describes the
        // variable-format clip.
        const VSVideoFormat f = c.family == cfUndefined ? VSVideoFormat{} : core.query_format(c.family, c.type, c.bits);
        // c.w serves as both width and height, so a width of 0 describes a clip of variable size.
        EXPECT_EQ(core.error_of("dct", "Filter", args(hc::described_clip(core, f, c.w, c.w, &probe), c.factors)),
                  c.message);
    }
    EXPECT_TRUE(probe.freed);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CosqErrors, testing::ValuesIn(kErrors),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
