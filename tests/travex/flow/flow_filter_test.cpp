/*
 * Checks the Flow filter of the trvf plugin on small float clips whose correct result is known
 * beforehand: a texture moved by a set amount, a still picture or a brightness ramp. Each test
 * builds a clip, derives a super clip from it, takes vectors either from Analyze or from hand-made
 * uniform frames, and compares what Flow returns with the expected picture or error text. The
 * clips hang on the fixture's core and shape. Since shape is read at the moment a clip is made, a
 * test that alters it has to do so before building anything.
 */
#include "flow_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct FlowFixture : testing::Test {
    fh::Core core{4};
    ClipShape shape{.width = 128, .height = 96, .frames = 4};

    // Sets the three clips on top of the caller's optional arguments. Because args is taken by
    // value, a map passed in by a test is not changed.
    fh::Clip Flow(const fh::Clip &clip, const fh::Clip &super, const fh::Clip &vectors, fh::Map args = fh::Map()) {
        return core.clip("trvf", "Flow", args.set("clip", clip).set("super", super).set("vectors", vectors));
    }
    // Gives every frame of the clip the same vector and validity, so a test can choose the motion
    // exactly instead of relying on a search. The size in s is overwritten from shape; its other
    // settings, such as pel and backward, are kept.
    fh::Clip UniformVectors(VectorFrameSpec s, VectorStructure v, int validity = 1) {
        s.width = shape.width;
        s.height = shape.height;
        return MakeVectorClip(core, std::vector<std::vector<uint8_t>>(size_t(shape.frames),
                                                                      UniformVectorFrame(HeaderOf(s), v, validity)));
    }
};

// The texture moved by whole and by sub-pixel amounts: warping the previous
// frame along the vectors Analyze finds gives the current frame.
TEST_F(FlowFixture, TheReferenceIsWarpedOntoTheCurrentFrame) {
    const struct {
        double vx, vy;
        int mode;
        // At pel 2 a luma motion of 1.5 is 3 half-pixel units; the floor shift makes that 1 unit,
        // or 0.5 chroma pixel, where 0.75 would be exact. A motion of 4 is 8 units and halves to 4
        // without loss.
        bool chroma;  // chroma vectors are halved by a floor shift, exact only for even vectors
    } cases[] = {
        {4, -2, 0, true}, {4, -2, 1, true}, {1.5, 0.5, 0, false}, {-3, 2.5, 0, false}, {-2, 2, 1, true},
    };
    for (const auto &c : cases) {
        const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(c.vx, c.vy));
        const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = 2});
        const fh::Clip flow = Flow(clip, super, AnalyzeVectors(core, super, false), fh::Map().set("mode", c.mode));
        // Frame 0 is left out because it has no previous frame: Flow would hand back the source
        // and the comparison would prove nothing.
        for (int n : {1, 3}) {
            const fh::Frame out = flow.frame(n), expected = clip.frame(n);
            EXPECT_GT(InteriorPsnr(out, expected, 0, 16), 50) << c.vx << "," << c.vy << " mode " << c.mode;
            for (int p = 1; c.chroma && p < 3; p++)
                EXPECT_GT(InteriorPsnr(out, expected, p, 8), 40) << c.vx << " plane " << p;
        }
    }
}

TEST_F(FlowFixture, TimeFiftyMovesThePictureHalfWay) {
    const double vx = 4, vy = -2;
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(vx, vy));
    const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = 2});
    const fh::Clip vectors = AnalyzeVectors(core, super, false);
    const SampleFunction moving = MovingTexture(vx / 2, vy / 2);
    // Half the speed at index 2n - 1 is the point midway between frames n - 1 and n. For n = 2
    // that is 3 steps of (2, -1), or (6, -3), between (4, -2) at frame 1 and (8, -4) at frame 2.
    const fh::Clip halfway = MakeFloatClip(core, shape, [&](int n, int p, int x, int y) { return moving(2 * n - 1, p, x, y); });
    for (int mode : {0, 1}) {
        const fh::Clip flow = Flow(clip, super, vectors, fh::Map().set("time", 50.0).set("mode", mode));
        EXPECT_GT(InteriorPsnr(flow.frame(2), halfway.frame(2), 0, 16), 50) << "mode " << mode;
        // The upper bound is needed too: it fails if time is ignored and the picture is moved all
        // the way, or if the source is passed through.
        EXPECT_LT(InteriorPsnr(flow.frame(2), clip.frame(2), 0, 16), 30) << "mode " << mode;
    }
}

TEST_F(FlowFixture, AStaticClipComesBackUnchanged) {
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(0, 0));
    for (int pel : {1, 2, 4}) {
        const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = pel});
        const fh::Clip vectors = AnalyzeVectors(core, super, true);
        for (int mode : {0, 1}) {
            const fh::Clip flow = Flow(clip, super, vectors, fh::Map().set("mode", mode));
            // No frame has to be skipped at the ends. Where the reference lies outside the clip
            // the source is returned, and in a still clip that is the same picture.
            for (int n = 0; n < shape.frames; n++)
                EXPECT_TRUE(SameBytes(flow.frame(n), clip.frame(n))) << "pel " << pel << " mode " << mode << " " << n;
        }
    }
}

// Flow reads only Super_height and Super_hpad of the super clip: at pel 1,
// where it samples the super clip itself, the others may be missing.
TEST_F(FlowFixture, ASuperClipWithoutVpadOrPelIsEnoughAtPel1) {
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(0, 0));
    const fh::Clip vectors = UniformVectors(VectorFrameSpec{}, VectorStructure{0, 0, 0.0});
    fh::Clip super = MakeSuper(core, clip);
    for (const char *prop : {"Super_vpad", "Super_pel"}) {
        // The result goes back into super, so deletions add up: the first pass lacks Super_vpad,
        // the second lacks both properties.
        super = core.clip("std", "SetFrameProp", fh::Map().set("clip", super).set("prop", prop).set("delete", 1));
        EXPECT_TRUE(SameBytes(Flow(clip, super, vectors).frame(2), clip.frame(2))) << "without " << prop;
    }
}

// Frames whose vectors cannot be used, or whose reference lies outside the
// clip, are the source frame itself.
TEST_F(FlowFixture, UnusableVectorsPassTheSourceThrough) {
    // The texture moves by (3, 1) while the usable vectors below say (4, 2), so a warp that
    // wrongly took place would not happen to rebuild the source frame.
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(3, 1));
    const fh::Clip super = MakeSuper(core, clip);
    // With four frames, a backward vector at frame 3 points to frame 4, just as a forward one at
    // frame 0 points to frame -1.
    VectorFrameSpec backward;
    backward.backward = true;
    const struct {
        const char *name;
        fh::Clip vectors;
        int frame;
    } cases[] = {
        {"scene change (validity 0)", UniformVectors(VectorFrameSpec{}, VectorStructure{4, 2, 0.0}, 0), 2},
        {"scene change (every SAD above thscd1)", UniformVectors(VectorFrameSpec{}, VectorStructure{4, 2, 900.0}), 2},
        {"forward reference before frame 0", UniformVectors(VectorFrameSpec{}, VectorStructure{4, 2, 0.0}), 0},
        {"backward reference past the last frame", UniformVectors(backward, VectorStructure{4, 2, 0.0}), 3},
    };
    for (const auto &c : cases) {
        const fh::Frame out = Flow(clip, super, c.vectors).frame(c.frame);
        EXPECT_TRUE(SameBytes(out, clip.frame(c.frame))) << c.name;
    }
    // The same usable vectors elsewhere do move the picture.
    EXPECT_FALSE(SameBytes(Flow(clip, super, cases[2].vectors).frame(2), clip.frame(2)));
}

// Mode 1: positions no pixel reaches keep 1.0 in luma, 0.0 in YUV chroma.
// Near the right edge the resizer shortens the vectors so that they stay in
// the picture: luma pixels 124 .. 127 land on 121, 123, 125 and 127, chroma
// pixels 62 and 63 on 61 and 63.
TEST_F(FlowFixture, ShiftLeavesUncoveredPositionsAtTheFillValue) {
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(0, 0));
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Frame out =
        Flow(clip, super, UniformVectors(VectorFrameSpec{}, VectorStructure{4, 0, 0.0}), fh::Map().set("mode", 1))
            .frame(2);
    const fh::Frame ref = clip.frame(1);
    for (int y : {0, 40, 95}) {
        // These positions lie between the landing points. Pixel 123 still moves the full 4 and
        // stops at 119, while 124 to 127 move by 3, 2, 1 and 0. Unshortened, pixels 124 and 126
        // would have filled 120 and 122.
        for (int x : {120, 122, 124, 126}) EXPECT_EQ(out.at<float>(0, x, y), 1.0f) << x;
        EXPECT_EQ(out.at<float>(0, 125, y), ref.at<float>(0, 126, y));
        // Away from the edge the whole vector applies: the pixel at 64 lands on 60. Mode 1 copies
        // samples without blending them, so exact equality is the right test.
        EXPECT_EQ(out.at<float>(0, 60, y), ref.at<float>(0, 64, y));
        for (int x : {60, 62}) EXPECT_EQ(out.at<float>(1, x, y / 2), 0.0f) << x;
        // Chroma moves by half the luma vector, 2 instead of 4, so the sample at 22 lands on 20.
        EXPECT_EQ(out.at<float>(1, 20, y / 2), ref.at<float>(1, 22, y / 2));
    }
}

// Fields: an odd distance between opposite parities shifts the picture by
// half a row (pel 2, bilinear sub-pixel copies of a vertical ramp).
TEST_F(FlowFixture, FieldsShiftByHalfARowBetweenParities) {
    // The value encodes frame, column and row, so one sample shows where it was read. A linear
    // ramp also makes the bilinear half-row sample exact: midway between rows 20 and 21 it is 100
    // * 20.5.
    const fh::Clip clip = MakeFloatClip(core, shape, [](int n, int, int x, int y) { return float(n + x + 100 * y); });
    const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = 2, .sharp = 0});
    VectorFrameSpec s;
    s.pel = 2;
    const fh::Clip vectors = UniformVectors(s, VectorStructure{0, 0, 0.0});
    const fh::Frame out = Flow(clip, super, vectors, fh::Map().set("fields", 1).set("tff", 1)).frame(2);
    // Frame 2 is a top field, frame 1 a bottom one: s = +1 in 1/2 pixel.
    EXPECT_EQ(out.at<float>(0, 30, 20), 1 + 30 + 100 * 20.5f);
    // Creation succeeds without tff; the error only appears when a frame is requested, hence
    // frame_error and not error_of.
    EXPECT_EQ(Flow(clip, super, vectors, fh::Map().set("fields", 1)).frame_error(2),
              "frame 2 of trvf.Flow: _Field property not found in super frame. Therefore, you must pass tff argument.");
    // Without fields, or at pel 1, nothing shifts.
    EXPECT_EQ(Flow(clip, super, vectors, fh::Map().set("tff", 1)).frame(2).at<float>(0, 30, 20), 1 + 30 + 2000.0f);
    // The shift changes sign from frame to frame; each frame has its own,
    // whatever frames its instance made before in the buffers it reuses.
    const auto fields = [&] { return Flow(clip, super, vectors, fh::Map().set("fields", 1).set("tff", 1)); };
    const fh::Clip each = fields();
    // One instance makes frames 1 to 3 in turn, and each is compared with the output of a fresh
    // instance that has made nothing else. A shift left over from the previous frame would show up
    // here.
    for (int n = 1; n < shape.frames; n++) EXPECT_TRUE(SameBytes(each.frame(n), fields().frame(n))) << n;
}

// With a multi-vector clip, one warp per distance around the centre clip:
// farthest backward first, then cclip, then the forward ones.
TEST_F(FlowFixture, MultiVectorsInterleaveAroundTheCentreClip) {
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(2, 1));
    // A flat picture, 0.25 at frame 2, cannot be confused with a warp of the texture, so finding
    // it at the centre position proves that cclip was used.
    const fh::Clip centre = MakeFloatClip(core, shape, [](int n, int, int, int) { return float(n) / 8; });
    const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = 2});
    const fh::Clip mvmulti = core.clip("trvf", "Analyze", fh::Map().set("super", super).set("radius", 1));
    const fh::Clip flow = Flow(clip, super, mvmulti, fh::Map().set("cclip", centre));
    ASSERT_EQ(flow.num_frames(), 3 * shape.frames);
    // Frame 2 has both neighbours, 1 and 3, so neither warp falls back to the source. Its three
    // outputs are frames 6 (backward), 7 (centre) and 8 (forward).
    const int n = 2;
    EXPECT_TRUE(SameBytes(flow.frame(3 * n + 1), centre.frame(n)));
    EXPECT_GT(InteriorPsnr(flow.frame(3 * n), clip.frame(n), 0, 16), 40) << "backward";
    EXPECT_GT(InteriorPsnr(flow.frame(3 * n + 2), clip.frame(n), 0, 16), 40) << "forward";
    // Without cclip the centre is the clip itself.
    EXPECT_TRUE(SameBytes(Flow(clip, super, mvmulti).frame(3 * n + 1), clip.frame(n)));
}

TEST_F(FlowFixture, FramesFromSeveralThreadsMatchOneThread) {
    // Must precede render, which reads shape through its reference capture. The change stays in
    // this test, as googletest builds a new fixture for each one.
    shape.frames = 8;
    // Clips belong to the core that made them, so the whole graph is rebuilt for each core instead
    // of sharing any input.
    const auto render = [&](const fh::Core &c) {
        const fh::Clip clip = MakeFloatClip(c, shape, MovingTexture(2.5, -1));
        const fh::Clip super = MakeSuper(c, clip, SuperArgs{.pel = 2});
        return c.clip("trvf", "Flow",
                      fh::Map().set("clip", clip).set("super", super).set("vectors", AnalyzeVectors(c, super, false)));
    };
    fh::Core one{1};
    const fh::Clip serial = render(one);
    const std::vector<fh::Frame> parallel = FramesFromThreads(render(core), shape.frames);
    for (int n = 0; n < shape.frames; n++) EXPECT_TRUE(SameBytes(parallel[size_t(n)], serial.frame(n))) << n;
}

// Several cases carry two faults to fix the order of the checks: time 101 comes with mode 2 and
// must report time, mode 2 comes with a super clip lacking its properties and must report mode,
// and a failing super clip is reported before invalid vectors.
TEST_F(FlowFixture, CreateErrorsInOrder) {
    const fh::Clip clip = MakeFloatClip(core, shape, MovingTexture(1, 1));
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip vectors = UniformVectors(VectorFrameSpec{}, VectorStructure{});
    VectorFrameSpec pel2;
    pel2.pel = 2;
    ClipShape small = shape;
    small.width = 64;
    const fh::Clip smallClip = MakeFloatClip(core, small, MovingTexture(1, 1));
    ClipShape shorter = shape;
    shorter.frames = 2;
    const fh::Clip shortSuper = MakeSuper(core, MakeFloatClip(core, shorter, MovingTexture(1, 1)));
    ClipShape gray = shape;
    gray.colorFamily = cfGray;
    // A gray format has no chroma planes, and VapourSynth accepts it only with zero subsampling.
    // The size stays that of clip, so only the format check can object.
    gray.ssw = gray.ssh = 0;
    const fh::Clip graySuper = MakeSuper(core, MakeFloatClip(core, gray, MovingTexture(1, 1)));
    // Super_height and Super_hpad are enough for Flow, not for Finest.
    const fh::Clip super2 = MakeSuper(core, clip, SuperArgs{.pel = 2});
    // Paired below with pel 2 vectors, this clip gets past Flow's own property check and is
    // refused by Finest, whose message arrives with Flow's prefix in front.
    const fh::Clip withoutPel =
        core.clip("std", "SetFrameProp", fh::Map().set("clip", super2).set("prop", "Super_pel").set("delete", 1));
    // Returns a new, valid map on each call, so a case can replace single arguments without
    // affecting the others.
    const auto base = [&] { return fh::Map().set("clip", clip).set("super", super).set("vectors", vectors); };
    const struct {
        const char *name;
        fh::Map args;
        std::string message;
    } cases[] = {
        {"time 101", base().set("time", 101.0).set("mode", 2), "Flow: time must be between 0 and 100 % (inclusive)."},
        {"time NaN", base().set("time", std::nan("")), "Flow: time must be between 0 and 100 % (inclusive)."},
        {"mode 2", base().set("mode", 2).set("super", clip), "Flow: mode must be 0 or 1."},
        {"super frame 0 fails", base().set("super", FailingClip(core, super)).set("vectors", clip),
         "Flow: failed to retrieve first frame from super clip. Error message: frame 0 of Failing: no frames here"},
        {"super without properties", base().set("super", clip).set("vectors", clip),
         "Flow: required properties not found in first frame of super clip. Maybe clip didn't come from trv.Super? "
         "Was the first frame trimmed away?"},
        {"not a vector clip", base().set("vectors", clip), "Flow: Invalid motion vector clip."},
        {"thscd1 too large", base().set("thscd1", 16321.0), "Flow: thscd1 can be at most 16320.000000."},
        {"clip of another size", base().set("clip", smallClip), "Flow: wrong source or super clip frame size."},
        {"vectors of another pel", base().set("vectors", UniformVectors(pel2, VectorStructure{})),
         "Flow: wrong source or super clip frame size."},
        {"Finest refuses the super clip", base().set("super", withoutPel).set("vectors", UniformVectors(pel2, {})),
         "Flow: Finest: required properties not found in first frame of super clip. Maybe clip didn't come from "
         "trv.Super? Was the first frame trimmed away?"},
        {"integer clip", base().set("clip", IntegerClip(core, shape)),
         "Flow: input clip must be single precision fp, with constant dimensions."},
        {"gray super", base().set("super", graySuper),
         "Flow: the super clip's format does not match the clip's."},
        {"shorter super", base().set("super", shortSuper), "Flow: super clip has fewer frames than clip."},
    };
    for (const auto &c : cases) EXPECT_EQ(core.error_of("trvf", "Flow", c.args), c.message) << c.name;
}

} // namespace
