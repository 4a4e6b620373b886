// Crop, Merge and MaskedMerge through the host: exact samples in every
// sample format, and their refusals.
#include "std_test_clips.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using fh::test::makeClip;
using fh::test::sampleAt;

class StdPixels : public testing::Test {
protected:
    fh::Core core{2};
};

TEST_F(StdPixels, CropTakesTheWindowOfEveryPlane) {
    VSVideoFormat yuv = core.query_format(cfYUV, stInteger, 16, 1, 1);
    // Each sample encodes plane, frame, row and column, so one value shows exactly where it was
    // taken from. The sums pass 2000, which needs the 16-bit format.
    fh::Clip src = makeClip(core, yuv, 16, 8, 2, [](int p, int x, int y, int n) { return 1000 * p + 100 * n + 10 * y + x; });
    fh::Clip abs = core.clip("std", "CropAbs",
                             fh::Map().set("clip", src).set("width", 6).set("height", 4).set("left", 4).set("top", 2));
    // The margins describe the same window as the call above: 16 - 4 - 6 = 6 wide and 8 - 2 - 2 =
    // 4 high. One set of expectations therefore serves both.
    fh::Clip rel = core.clip("std", "Crop",
                             fh::Map().set("clip", src).set("left", 4).set("right", 6).set("top", 2).set("bottom", 2));
    for (const fh::Clip &c : {abs, rel}) {
        ASSERT_EQ(c.width(), 6);
        ASSERT_EQ(c.height(), 4);
        fh::Frame f = c.frame(1);
        // Output (0, 0) is source (4, 2), and output (5, 3) is source (9, 5). In the chroma planes
        // the offsets are halved, so their window starts at (2, 1).
        EXPECT_EQ(f.at<uint16_t>(0, 0, 0), 100 + 20 + 4);
        EXPECT_EQ(f.at<uint16_t>(0, 5, 3), 100 + 50 + 9);
        EXPECT_EQ(f.at<uint16_t>(1, 0, 0), 1000 + 100 + 10 + 2);
        EXPECT_EQ(f.at<uint16_t>(2, 2, 1), 2000 + 100 + 20 + 4);
    }
    constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
    // Left 11 with width 6 reaches column 17 of 16. Left 3 and width 5 fit inside the frame but
    // would split a chroma sample, since each covers two luma columns.
    const std::pair<fh::Map, const char *> refusals[] = {
        {fh::Map().set("width", 6).set("height", 4).set("left", 11), "CropAbs: the cropped area must lie inside the frame and not be empty"},
        {fh::Map().set("width", 0).set("height", 4), "CropAbs: the cropped area must lie inside the frame and not be empty"},
        {fh::Map().set("width", 6).set("height", 4).set("left", 3), "CropAbs: the cropped area must be aligned to the chroma subsampling"},
        {fh::Map().set("width", 5).set("height", 4), "CropAbs: the cropped area must be aligned to the chroma subsampling"},
        // Sums of amounts this large would overflow.
        {fh::Map().set("width", 2).set("height", 4).set("left", kHuge), "CropAbs: the cropped area must lie inside the frame and not be empty"},
        {fh::Map().set("width", kHuge).set("height", 4).set("left", 2), "CropAbs: the cropped area must lie inside the frame and not be empty"},
    };
    for (const auto &[args, message] : refusals)
        EXPECT_EQ(core.error_of("std", "CropAbs", fh::Map(args).set("clip", src)), message);
    // Margins of 8 and 8 use up the whole width of 16; an empty result is refused like one outside
    // the frame.
    EXPECT_EQ(core.error_of("std", "Crop", fh::Map().set("clip", src).set("left", 8).set("right", 8)),
              "Crop: the cropped area must lie inside the frame and not be empty");
    // 20 already exceeds either dimension, and adding the largest 64-bit value to it does not fit
    // in 64 bits. A wrapped, negative sum would look like a small crop, so the margins cannot
    // simply be added first.
    for (const auto &[near, far] : {std::pair{"left", "right"}, std::pair{"top", "bottom"}})
        EXPECT_EQ(core.error_of("std", "Crop", fh::Map().set("clip", src).set(near, 20).set(far, kHuge)),
                  "Crop: the cropped area must lie inside the frame and not be empty");
    EXPECT_EQ(core.error_of("std", "Crop", fh::Map().set("clip", src).set("left", -2)),
              "Crop: negative crop values are not allowed");
}

// One blend of two constant clips. An empty weight list means that the argument is not passed,
// which tests the default.
struct MergeCase {
    int st, bits;
    double a, b;
    std::vector<double> weight;
    double expected;
};

// StdPixels already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test base.
class StdMerge : public StdPixels, public testing::WithParamInterface<MergeCase> {};

TEST_P(StdMerge, WeightsEveryPlane) {
    const MergeCase &c = GetParam();
    VSVideoFormat f = core.query_format(cfGray, c.st, c.bits);
    fh::Clip a = makeClip(core, f, 5, 2, 1, [&](int, int, int, int) { return c.a; });
    fh::Clip b = makeClip(core, f, 5, 2, 1, [&](int, int, int, int) { return c.b; });
    fh::Map args = fh::Map().set("clipa", a).set("clipb", b);
    if (!c.weight.empty()) args.set("weight", c.weight);
    fh::Frame out = core.clip("std", "Merge", args).frame(0);
    // The clips are constant, so any sample would do for the formula; the last one of the second
    // row also shows that the whole 5x2 plane was written.
    EXPECT_EQ(sampleAt(out, 0, 4, 1), c.expected) << c.bits << " bits, " << c.a << " to " << c.b;
}

// The result is a + (b - a) * weight, with integers rounded to nearest and halves upward. The
// default weight is 0.5. For example, 255 * 0.25 = 63.75 gives 64, 1023 * 0.75 = 767.25 gives 767,
// and 65535 * 0.5 = 32767.5 gives 32768. Weights 0 and 1 must return a and b exactly.
INSTANTIATE_TEST_SUITE_P(
    Formats, StdMerge,
    testing::Values(MergeCase{stInteger, 8, 10, 20, {}, 15}, MergeCase{stInteger, 8, 10, 21, {}, 16},  // 15.5 up
                    MergeCase{stInteger, 8, 21, 10, {}, 16},  // the same result either way round
                    MergeCase{stInteger, 8, 0, 255, {0.25}, 64}, MergeCase{stInteger, 8, 0, 255, {1.0}, 255},
                    MergeCase{stInteger, 8, 7, 255, {0.0}, 7}, MergeCase{stInteger, 10, 0, 1023, {0.75}, 767},
                    MergeCase{stInteger, 16, 65535, 0, {0.5}, 32767.0 + 1},
                    MergeCase{stFloat, 32, 0.5, 1.5, {0.25}, 0.75}, MergeCase{stFloat, 16, -1, 1, {0.75}, 0.5}));

TEST_F(StdPixels, MergeWeightsPerPlaneAndRefusals) {
    VSVideoFormat yuv = core.query_format(cfYUV, stInteger, 8, 0, 0);
    fh::Clip a = makeClip(core, yuv, 4, 2, 1, [](int, int, int, int) { return 0; });
    fh::Clip b = makeClip(core, yuv, 4, 2, 1, [](int, int, int, int) { return 200; });
    // Two weights for three planes: the last one also covers the plane after it, so planes 1 and 2
    // both get 200 * 0.25 = 50. Fewer weights than planes are accepted, but more are refused.
    fh::Frame two = core.clip("std", "Merge", fh::Map().set("clipa", a).set("clipb", b).set("weight", std::vector<double>{0.5, 0.25})).frame(0);
    EXPECT_EQ(two.at<uint8_t>(0, 0, 0), 100);
    EXPECT_EQ(two.at<uint8_t>(1, 0, 0), 50);
    EXPECT_EQ(two.at<uint8_t>(2, 0, 0), 50);
    EXPECT_EQ(core.error_of("std", "Merge", fh::Map().set("clipa", a).set("clipb", b).set("weight", std::vector<double>{1.5})),
              "Merge: weights must be between 0 and 1");
    EXPECT_EQ(core.error_of("std", "Merge", fh::Map().set("clipa", a).set("clipb", b).set("weight", std::vector<double>{0, 0, 0, 0})),
              "Merge: more weights given than there are planes");
    fh::Clip small = makeClip(core, yuv, 2, 2, 1, [](int, int, int, int) { return 0; });
    EXPECT_EQ(core.error_of("std", "Merge", fh::Map().set("clipa", a).set("clipb", small)),
              "Merge: both clips must have the same format and dimensions");
}

TEST_F(StdPixels, MaskedMerge) {
    struct Case {
        int st, bits;
        double a, b, mask, expected;
    };
    // The mask is a weight relative to the format's maximum, so 255 and 1023 select b completely.
    // For 8 bits, mask 128 gives 10 + 10 * 128 / 255 = 15.02, rounded to 15, and the reverse blend
    // gives 14.98, also 15. Float masks are used directly: 1 + 2 * 0.25 = 1.5.
    const Case cases[] = {{stInteger, 8, 0, 255, 0, 0},       {stInteger, 8, 0, 255, 255, 255},
                          {stInteger, 8, 10, 20, 128, 15},    {stInteger, 8, 20, 10, 128, 15},
                          {stInteger, 10, 0, 1000, 1023, 1000}, {stInteger, 16, 100, 200, 32768, 150},
                          {stFloat, 32, 1, 3, 0.25, 1.5},     {stFloat, 16, 1, 3, 0.75, 2.5}};
    for (const Case &c : cases) {
        VSVideoFormat f = core.query_format(cfGray, c.st, c.bits);
        fh::Clip a = makeClip(core, f, 4, 2, 1, [&](int, int, int, int) { return c.a; });
        fh::Clip b = makeClip(core, f, 4, 2, 1, [&](int, int, int, int) { return c.b; });
        fh::Clip m = makeClip(core, f, 4, 2, 1, [&](int, int, int, int) { return c.mask; });
        fh::Frame out = core.clip("std", "MaskedMerge", fh::Map().set("clipa", a).set("clipb", b).set("mask", m)).frame(0);
        EXPECT_EQ(sampleAt(out, 0, 3, 1), c.expected) << c.bits << " bits, mask " << c.mask;
    }
    // One mask plane for all planes, and planes left out copied from clipa.
    VSVideoFormat yuv = core.query_format(cfYUV, stInteger, 8, 0, 0);
    VSVideoFormat gray = core.query_format(cfGray, stInteger, 8);
    fh::Clip a = makeClip(core, yuv, 4, 2, 1, [](int p, int, int, int) { return 10 * p; });
    fh::Clip b = makeClip(core, yuv, 4, 2, 1, [](int, int, int, int) { return 255; });
    // The left half selects a and the right half b, so columns 0 and 3 show the two extremes
    // within one row.
    fh::Clip m = makeClip(core, gray, 4, 2, 1, [](int, int x, int, int) { return x < 2 ? 0 : 255; });
    fh::Frame out = core.clip("std", "MaskedMerge",
                              fh::Map().set("clipa", a).set("clipb", b).set("mask", m).set("planes", std::vector<int64_t>{0, 2}))
                        .frame(0);
    EXPECT_EQ(out.at<uint8_t>(0, 0, 0), 0);
    EXPECT_EQ(out.at<uint8_t>(0, 3, 0), 255);
    // The mask is full at this column, so a processed plane would read 255 here; 10 is the value
    // of plane 1 in clipa.
    EXPECT_EQ(out.at<uint8_t>(1, 3, 0), 10);  // not processed
    EXPECT_EQ(out.at<uint8_t>(2, 3, 1), 255);

    // The chroma planes of this 4x2 clip are 2x1, so the 4x2 gray mask does not match them in
    // size.
    VSVideoFormat yuv420 = core.query_format(cfYUV, stInteger, 8, 1, 1);
    fh::Clip s = makeClip(core, yuv420, 4, 2, 1, [](int, int, int, int) { return 0; });
    EXPECT_EQ(core.error_of("std", "MaskedMerge", fh::Map().set("clipa", s).set("clipb", s).set("mask", m)),
              "MaskedMerge: a single mask plane cannot serve subsampled chroma planes");
    // This mask has the right dimensions and only its bit depth differs from the 8-bit clips.
    fh::Clip m16 = makeClip(core, core.query_format(cfGray, stInteger, 16), 4, 2, 1, [](int, int, int, int) { return 0; });
    EXPECT_EQ(core.error_of("std", "MaskedMerge", fh::Map().set("clipa", a).set("clipb", b).set("mask", m16)),
              "MaskedMerge: the mask must have the clips' dimensions, sample type and bit depth");
    // Three planes make 2 the highest index, so 3 is the first one refused.
    EXPECT_EQ(core.error_of("std", "MaskedMerge", fh::Map().set("clipa", a).set("clipb", b).set("mask", m).set("planes", int64_t(3))),
              "MaskedMerge: plane index out of range");
}

} // namespace
