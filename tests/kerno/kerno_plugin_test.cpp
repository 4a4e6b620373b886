// libkerno loaded by framehost and called through the API-4 table.
#include "host_clips.hpp"
#include "morph_oracle.hpp"
#include "structuring_element.hpp"
#include "test_seed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The names serve twice: the plugin is called by them and oracle::apply picks its formula by them.
// The oracle answers an unknown name with an empty plane, so a name it lacks fails the comparison
// instead of passing unnoticed.
const char *const kOps[] = {"Dilate", "Erode", "Open", "Close", "TopHat", "BottomHat"};

class KernoPlugin : public testing::Test {
protected:
    fh::Core core{2};
    VSVideoFormat format(int family, int type, int bits, int ssw = 0, int ssh = 0) {
        return core.query_format(family, type, bits, ssw, ssh);
    }
    fh::Clip call(const char *op, const fh::Clip &clip, int size, int shape) {
        return core.clip("kerno", op, fh::Map().set("clip", clip).set("size", size).set("shape", shape));
    }
};

TEST_F(KernoPlugin, RegistersSixFunctions) {
    VSPlugin *p = core.plugin("kerno");
    ASSERT_NE(p, nullptr);
    for (const char *op : kOps) {
        VSPluginFunction *f = fh::api()->getPluginFunctionByName(op, p);
        ASSERT_NE(f, nullptr) << op;
        EXPECT_STREQ(fh::api()->getPluginFunctionReturnType(f), "clip:vnode;");
    }
    // VapourSynth packs a plugin version as major << 16 | minor, so 0x10000 is version 1.0.
    EXPECT_EQ(fh::api()->getPluginVersion(p), 0x10000);
}

struct FormatCase {
    const char *name;
    int family, bits, ssw, ssh, w, h, shape, size;
};
// Shapes 0, 1 and 2 are square, diamond and circle. The small planes make the border reflect more
// than once: 6x4 with halved chroma has 3x2 chroma planes, and with size 7 (radius 3) row -3 of a
// two-row plane goes to 3, then -1, then 1.
const FormatCase kFormats[] = {
    {"gray8_square5", cfGray, 8, 0, 0, 30, 20, 0, 5},
    {"yuv420p8_circle7_tiny_chroma", cfYUV, 8, 1, 1, 6, 4, 2, 7},
    {"yuv420p10_diamond5", cfYUV, 10, 1, 1, 24, 16, 1, 5},
    {"yuv444p10_square4", cfYUV, 10, 0, 0, 13, 9, 0, 4},
    {"gray16_circle9", cfGray, 16, 0, 0, 21, 17, 2, 9},
    {"rgb48_diamond15_smaller_than_window", cfRGB, 16, 0, 0, 5, 3, 1, 15},
};

class KernoFormats : public KernoPlugin, public testing::WithParamInterface<FormatCase> {};

// Every operation on every plane equals the oracle; properties pass through.
TEST_P(KernoFormats, EveryOperationMatchesTheOracle) {
    const FormatCase c = GetParam();
    const VSVideoFormat f = format(c.family, stInteger, c.bits, c.ssw, c.ssh);
    std::mt19937 rng(test_seed() + uint32_t(c.w * 7 + c.size));
    const int max_value = (1 << c.bits) - 1;
    // Blocks of 2x3 samples alternate between 0-15 and the full range, which gives the operations
    // both edges and nearly flat areas. The plane number is ignored, but the generator runs on, so
    // each plane gets its own samples.
    fh::Frame in = hc::make_frame(core, f, c.w, c.h, [&](int, int x, int y) {
        return double((x / 2 + y / 3) % 2 ? rng() % uint32_t(max_value + 1) : rng() % 16);
    });
    fh::api()->mapSetInt(in.props_rw(), "Marker", 42, maReplace);
    const fh::Clip src = core.clip_from_frames({in});
    std::vector<uint8_t> element(*kerno::element_bytes(c.size), 0);
    kerno::SElemFuncs[c.shape](element.data(), c.size);
    // The oracle's window comes from the library's own generator, so this test judges the
    // operations; the shapes themselves are pinned in the element tests.
    const oracle::Window win = oracle::window_of(element.data(), c.size);
    for (const char *op : kOps) {
        const fh::Frame out = call(op, src, c.size, c.shape).frame(0);
        EXPECT_EQ(out.prop_int("Marker"), 42);
        for (int p = 0; p < f.numPlanes; ++p) {
            std::vector<int> plane;
            for (double v : hc::plane_values(in, p)) plane.push_back(int(v));
            const oracle::Plane want = oracle::apply(op, plane, in.width(p), in.height(p), win, max_value);
            std::vector<int> got;
            for (double v : hc::plane_values(out, p)) got.push_back(int(v));
            EXPECT_EQ(got, want) << op << " plane " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, KernoFormats, testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.name); });

// With size and shape left out, one bright sample at (5, 5) must grow over columns and rows 3 to
// 7. A diamond or circle would leave the corner (3, 3) dark, and a larger size would reach column
// 2.
TEST_F(KernoPlugin, DefaultsAreASquareOfFive) {
    const VSVideoFormat f = format(cfGray, stInteger, 8);
    const fh::Clip src = core.clip_from_frames(
        {hc::make_frame(core, f, 11, 11, [](int, int x, int y) { return x == 5 && y == 5 ? 255.0 : 0.0; })});
    const fh::Frame out = core.clip("kerno", "Dilate", fh::Map().set("clip", src)).frame(0);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(out.at<uint8_t>(0, x, y), std::abs(x - 5) <= 2 && std::abs(y - 5) <= 2 ? 255 : 0) << x << "," << y;
}

struct ErrorCase {
    const char *name;
    int family, type, bits; // family 0: a clip of variable format
    int64_t size, shape;    // -100: argument left out
    const char *message;
};
// The 2^32 and 2^40 rows catch narrowing before the check: cut to 32 bits both would become 0, a
// valid shape in one case and a size with a different message in the other. Size 1024 has a window
// of 1025 * 1025 = 1050625 bytes, just above 2^20.
const ErrorCase kErrors[] = {
    {"variable_format", cfUndefined, stInteger, 8, 5, 0, "Only constant format input supported"},
    {"float", cfGray, stFloat, 32, 5, 0, "Only 8-16 bit int formats supported"},
    {"half", cfYUV, stFloat, 16, 5, 0, "Only 8-16 bit int formats supported"},
    {"int32", cfGray, stInteger, 32, 5, 0, "Only 8-16 bit int formats supported"},
    {"size_1", cfGray, stInteger, 8, 1, 0, "Structuring element size must be greater than 1"},
    {"size_negative", cfGray, stInteger, 8, -7, 0, "Structuring element size must be greater than 1"},
    {"shape_minus_1", cfGray, stInteger, 8, 5, -1, "Structuring element shape must be in range 0-2"},
    {"shape_3", cfGray, stInteger, 8, 5, 3, "Structuring element shape must be in range 0-2"},
    {"shape_2_pow_32", cfGray, stInteger, 8, 5, int64_t(1) << 32, "Structuring element shape must be in range 0-2"},
    {"size_over_limit", cfGray, stInteger, 8, 1024, 0, "Failed to allocate structuring element"},
    {"size_saturated", cfGray, stInteger, 16, int64_t(1) << 40, 2, "Failed to allocate structuring element"},
};

class KernoErrors : public KernoPlugin, public testing::WithParamInterface<ErrorCase> {};

// Each refusal has its message, and the clip reference is given back.
TEST_P(KernoErrors, RefusedWithTheMessageAndTheClipReleased) {
    const ErrorCase c = GetParam();
    // Declared outside the block because probe_free writes to it when the clip goes, which must
    // happen while it is alive.
    hc::ReleaseProbe probe;
    {
        const VSVideoFormat f = c.family == cfUndefined ? VSVideoFormat{} : format(c.family, c.type, c.bits);
        fh::Map args;
        args.set("clip", hc::described_clip(core, f, 16, 16, &probe));
        if (c.size != -100) args.set("size", c.size);
        if (c.shape != -100) args.set("shape", c.shape);
        for (const char *op : {"Dilate", "TopHat"}) EXPECT_EQ(core.error_of("kerno", op, args), c.message) << op;
    }
    // The block has ended, so the map and its clip reference are gone. A create function that kept
    // a reference on its error path would leave the probe unset.
    EXPECT_TRUE(probe.freed);
}

INSTANTIATE_TEST_SUITE_P(Arguments, KernoErrors, testing::ValuesIn(kErrors),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
