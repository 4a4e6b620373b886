/*
 * Renders FlowBlur on small float clips and compares the frames with values worked out by hand or
 * with the untouched source. Where sample positions matter, the picture is the same in every frame
 * and the motion exists only in hand-made uniform vectors; the static and threading tests take
 * theirs from Analyze. The fixture's shape sizes both clips and vectors, so a test that changes it
 * has to do so before building either. The last test passes faulty arguments and pins which
 * message is reported first.
 */
#include "flow_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A bright square (columns 32 .. 63, rows 16 .. 47) on a dark ground: one
// vertical and one horizontal edge in each direction.
float Square(int, int p, int x, int y) {
    // Chroma coordinates are scaled up to luma ones, so both show the same square: chroma column
    // 16 maps to 32, the first bright column. The frame number is ignored, so the picture stands
    // still.
    const int s = p == 0 ? 1 : 2;
    return x * s >= 32 && x * s < 64 && y * s >= 16 && y * s < 48 ? 0.8f : 0.2f;
}

struct FlowBlurFixture : testing::Test {
    fh::Core core{4};
    ClipShape shape{.width = 96, .height = 64, .frames = 5};

    // `args` comes by value: a test puts its options such as blur or prec in first, and the four
    // clips are added here.
    fh::Clip FlowBlur(const fh::Clip &clip, const fh::Clip &super, const fh::Clip &mvbw, const fh::Clip &mvfw,
                      fh::Map args = fh::Map()) {
        return core.clip("trvf", "FlowBlur",
                         args.set("clip", clip).set("super", super).set("mvbw", mvbw).set("mvfw", mvfw));
    }
    // Every frame with the same vector; frame `invalid` with validity 0.
    fh::Clip Uniform(VectorFrameSpec s, VectorStructure v, int invalid = -1) {
        // The spec takes its size from the shape at the time of the call, so the vector header
        // agrees with clips built from the same shape.
        s.width = shape.width;
        s.height = shape.height;
        std::vector<std::vector<uint8_t>> frames;
        // The default `invalid` of -1 equals no frame number, so every frame then gets validity 1.
        for (int n = 0; n < shape.frames; n++) frames.push_back(UniformVectorFrame(HeaderOf(s), v, n == invalid ? 0 : 1));
        return MakeVectorClip(core, frames);
    }
    fh::Clip Backward(VectorStructure v, int invalid = -1) {
        VectorFrameSpec s;
        s.backward = true;
        return Uniform(s, v, invalid);
    }
    fh::Clip Forward(VectorStructure v, int invalid = -1) { return Uniform(VectorFrameSpec{}, v, invalid); }
};

TEST_F(FlowBlurFixture, AStaticClipComesBackUnchanged) {
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(0, 0));
    for (int pel : {1, 2}) {
        // Pel 2 makes the filter read from a super clip with half-pixel positions, which must not
        // alter a still picture either.
        const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = pel});
        // Blur 200 gives the longest path allowed. With no motion the path has no length, so the
        // result must match byte for byte and not just within a tolerance.
        const fh::Clip blur = FlowBlur(clip, super, AnalyzeVectors(core, super, true), AnalyzeVectors(core, super, false),
                                       fh::Map().set("blur", 200.0));
        for (int n = 0; n < shape.frames; n++) EXPECT_TRUE(SameBytes(blur.frame(n), clip.frame(n))) << pel << " " << n;
    }
}

// Horizontal motion of 8 pixels a frame at blur 100: each pixel averages
// the 4 samples on either side of it, so the vertical edges spread over 8
// columns and the horizontal edges stay sharp.
TEST_F(FlowBlurFixture, AHorizontallyMovingEdgeSpreadsAlongTheVectorOnly) {
    const fh::Clip clip = MakeFloatClip(core, shape, Square);
    const fh::Clip super = MakeSuper(core, clip);
    // The path covers blur/200 of each vector: 8 · 100/200 = 4 pixels. The opposite signs send one
    // vector to the right and the other to the left; equal signs would sample one side only.
    const fh::Clip blur = FlowBlur(clip, super, Backward({8, 0, 0.0}), Forward({-8, 0, 0.0}),
                                   fh::Map().set("blur", 100.0));
    const fh::Frame out = blur.frame(2), src = clip.frame(2);
    // Row 30 lies well inside rows 16 .. 47, so only the vertical edges can influence it.
    const int y = 30;
    for (int x = 0; x < shape.width; x++) {
        int bright = 0;
        // Counts the bright ones among the 9 samples x - 4 .. x + 4, the pixel itself included;
        // the rest are dark. The picture is wide enough for the square's edges to stay more than 4
        // columns from the border.
        for (int k = -4; k <= 4; k++) bright += x + k >= 32 && x + k < 64;
        const float expected = float((0.8 * bright + 0.2 * (9 - bright)) / 9);
        ASSERT_NEAR(out.at<float>(0, x, y), expected, 1e-6) << x;
    }
    // The left edge goes from dark to bright over columns 28 .. 36, no wider.
    EXPECT_FLOAT_EQ(out.at<float>(0, 27, y), 0.2f);
    // Column 28 reaches one bright sample, column 32, and becomes (0.8 + 8 · 0.2) / 9 ≈ 0.267.
    // Column 35 still has one dark sample, column 31, and stays at about 0.733.
    EXPECT_GT(out.at<float>(0, 28, y), 0.2f);
    EXPECT_LT(out.at<float>(0, 35, y), 0.8f);
    EXPECT_FLOAT_EQ(out.at<float>(0, 36, y), 0.8f);
    // Across the horizontal edges every column keeps its own rows.
    for (int x : {40, 48, 56})
        for (int row : {14, 15, 16, 17, 46, 47, 48, 49})
            EXPECT_FLOAT_EQ(out.at<float>(0, x, row), src.at<float>(0, x, row)) << x << "," << row;
    // Chroma: half the vector over half the width.
    EXPECT_NEAR(out.at<float>(1, 16, 15), (0.8 * 3 + 0.2 * 2) / 5, 1e-6);
}

// Forward vector 8 on a horizontal ramp (value = column): the path samples
// columns along the vector, one every prec samples, up to blur/200 of it.
TEST_F(FlowBlurFixture, BlurAndPrecSetThePathSamples) {
    // As each value is its own column number, the average at column 40 reveals which columns were
    // sampled.
    const fh::Clip clip = MakeFloatClip(core, shape, [](int, int, int x, int) { return float(x); });
    const fh::Clip super = MakeSuper(core, clip);
    // With a vector of 8, blur 50 reaches 8 · 50/200 = 2 columns, and prec 2 at blur 200 keeps
    // every second one of the 8. Blur 0 leaves only the pixel itself.
    const struct {
        double blur;
        int prec;
        std::vector<int> columns;  // sampled besides column 40 itself
    } cases[] = {
        {200, 1, {41, 42, 43, 44, 45, 46, 47, 48}}, {200, 2, {42, 44, 46, 48}}, {50, 1, {41, 42}}, {0, 1, {}},
    };
    for (const auto &c : cases) {
        // The backward vector is zero and adds no samples, so the path runs to one side only and
        // the divisor counts just the forward samples and the pixel.
        const fh::Frame out = FlowBlur(clip, super, Backward({0, 0, 0.0}), Forward({8, 0, 0.0}),
                                       fh::Map().set("blur", c.blur).set("prec", c.prec))
                                  .frame(2);
        double sum = 40;
        for (int x : c.columns) sum += x;
        // Exact equality works because the averages are whole numbers: 396/9 = 44, 220/5 = 44,
        // 123/3 = 41 and 40/1 = 40.
        EXPECT_EQ(out.at<float>(0, 40, 30), float(sum / double(c.columns.size() + 1))) << c.blur << " prec " << c.prec;
    }
}

TEST_F(FlowBlurFixture, FramesWithoutBothNeighboursOrUsableVectorsPassThrough) {
    const fh::Clip clip = MakeFloatClip(core, shape, Square);
    const fh::Clip super = MakeSuper(core, clip);
    // Frame n uses mvbw at n - 1 and mvfw at n + 1. Frame 0 lacks the first and frame 4 the
    // second; for frame 2 the invalid vector frames are therefore 1 and 3.
    const struct {
        const char *name;
        fh::Clip mvbw, mvfw;
        int frame;
    } cases[] = {
        {"first frame", Backward({8, 0, 0.0}), Forward({-8, 0, 0.0}), 0},
        {"last frame", Backward({8, 0, 0.0}), Forward({-8, 0, 0.0}), 4},
        {"scene change in mvbw frame n - 1", Backward({8, 0, 0.0}, 1), Forward({-8, 0, 0.0}), 2},
        {"scene change in mvfw frame n + 1", Backward({8, 0, 0.0}), Forward({-8, 0, 0.0}, 3), 2},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(SameBytes(FlowBlur(clip, super, c.mvbw, c.mvfw).frame(c.frame), clip.frame(c.frame))) << c.name;
    // Counter-check: the vectors of the first row do change frame 2, so the matches above are not
    // due to a filter that never blurs.
    EXPECT_FALSE(SameBytes(FlowBlur(clip, super, cases[0].mvbw, cases[0].mvfw).frame(2), clip.frame(2)));
}

TEST_F(FlowBlurFixture, FramesFromSeveralThreadsMatchOneThread) {
    // Eight frames give each of the four fetching threads two: thread 0 takes 0 and 4, thread 1
    // takes 1 and 5. GoogleTest builds a new fixture for each test, so the change stays here.
    shape.frames = 8;
    // The whole chain from source to FlowBlur is rebuilt on the core passed in, so the analysis is
    // compared between the two cores along with the blur.
    const auto render = [&](const fh::Core &c) {
        const fh::Clip clip = MakeFloatClip(c, shape, MovingTexture(3, 1));
        const fh::Clip super = MakeSuper(c, clip, SuperArgs{.pel = 2});
        return c.clip("trvf", "FlowBlur",
                      fh::Map().set("clip", clip).set("super", super).set("mvbw", AnalyzeVectors(c, super, true))
                          .set("mvfw", AnalyzeVectors(c, super, false)).set("blur", 150.0));
    };
    fh::Core one{1};
    const fh::Clip serial = render(one);
    const std::vector<fh::Frame> parallel = FramesFromThreads(render(core), shape.frames);
    for (int n = 0; n < shape.frames; n++) EXPECT_TRUE(SameBytes(parallel[size_t(n)], serial.frame(n))) << n;
}

TEST_F(FlowBlurFixture, CreateErrorsInOrder) {
    const fh::Clip clip = MakeFloatClip(core, shape, Square);
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip mvbw = Backward({});
    const fh::Clip mvfw = Forward({});
    VectorFrameSpec delta2;
    delta2.delta = 2;
    VectorFrameSpec backward16;
    backward16.backward = true;
    backward16.blockSize = 16;
    VectorFrameSpec pel2Backward, pel2Forward;
    pel2Backward.pel = pel2Forward.pel = 2;
    pel2Backward.backward = true;
    // Deleting Super_pel from a pel 2 super clip gets past the filter's own property check, so the
    // refusal comes from Finest and carries its prefix.
    const fh::Clip withoutPel = core.clip(
        "std", "SetFrameProp",
        fh::Map().set("clip", MakeSuper(core, clip, SuperArgs{.pel = 2})).set("prop", "Super_pel").set("delete", 1));
    ClipShape wide = shape;
    wide.width = 128;
    const fh::Clip wideClip = MakeFloatClip(core, wide, Square);
    // Returns a new map of valid arguments at each call, so rows cannot affect each other; a row
    // then replaces single entries by setting the same key again.
    const auto base = [&] { return fh::Map().set("clip", clip).set("super", super).set("mvbw", mvbw).set("mvfw", mvfw); };
    // Several rows hold two faults, and the expected message shows which check runs first. Blur
    // 201 comes with prec 0 and blur wins; thscd1 20000 comes with a bad mvfw and thscd1 wins;
    // differing deltas are reported before a wrong direction. Reordering the checks breaks these
    // rows. NaN has its own row because it compares false with both bounds, so a plain test for
    // below 0 or above 200 would let it through.
    const struct {
        const char *name;
        fh::Map args;
        std::string message;
    } cases[] = {
        {"blur 201", base().set("blur", 201.0).set("prec", 0), "FlowBlur: blur must be between 0 and 200 % (inclusive)."},
        {"blur NaN", base().set("blur", std::nan("")), "FlowBlur: blur must be between 0 and 200 % (inclusive)."},
        {"prec 0", base().set("prec", 0).set("super", clip), "FlowBlur: prec must be at least 1."},
        {"super frame 0 fails", base().set("super", FailingClip(core, super)).set("mvbw", clip),
         "FlowBlur: failed to retrieve first frame from super clip. Error message: frame 0 of Failing: no frames here"},
        {"super without properties", base().set("super", clip).set("mvbw", clip),
         "FlowBlur: required properties not found in first frame of super clip. Maybe clip didn't come from "
         "trv.Super? Was the first frame trimmed away?"},
        {"mvbw not a vector clip", base().set("mvbw", clip).set("mvfw", clip), "FlowBlur: Invalid motion vector clip."},
        {"thscd1 too large", base().set("mvfw", clip).set("thscd1", 20000.0),
         "FlowBlur: thscd1 can be at most 16320.000000."},
        {"mvfw not a vector clip", base().set("mvfw", clip).set("mvbw", Uniform(delta2, {})),
         "FlowBlur: Invalid motion vector clip."},
        {"different deltas", base().set("mvfw", Uniform(delta2, {})).set("mvbw", mvfw),
         "FlowBlur: mvbw and mvfw must be generated with the same delta."},
        {"mvbw forward", base().set("mvbw", mvfw).set("mvfw", mvbw), "FlowBlur: mvbw must be generated with isb=True."},
        {"mvfw backward", base().set("mvfw", mvbw), "FlowBlur: mvfw must be generated with isb=False."},
        {"mvbw of another block size", base().set("mvbw", Uniform(backward16, {})),
         "FlowBlur: mvbw's block size is incorrect."},
        {"Finest refuses the super clip",
         base().set("super", withoutPel).set("mvbw", Uniform(pel2Backward, {})).set("mvfw", Uniform(pel2Forward, {})),
         "FlowBlur: Finest: required properties not found in first frame of super clip. Maybe clip didn't come from "
         "trv.Super? Was the first frame trimmed away?"},
        {"clip of another size", base().set("clip", wideClip), "FlowBlur: wrong source or super clip frame size."},
        {"integer clip", base().set("clip", IntegerClip(core, shape)),
         "FlowBlur: input clip must be single precision fp, with constant dimensions."},
    };
    for (const auto &c : cases) EXPECT_EQ(core.error_of("trvf", "FlowBlur", c.args), c.message) << c.name;
}

} // namespace
