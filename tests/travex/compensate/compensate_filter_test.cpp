/*
 * Checks trvf.Compensate on small synthetic clips whose sample values tell which frame and
 * position they were fetched from. Nothing is searched here: a test builds uniform vector frames
 * by hand, wraps them in a clip, hands them to the filter with the picture and its super clip, and
 * compares single output samples with values computed from the same picture function. Picture,
 * super clip and vectors must agree in size, pel and padding, so a test changes the shared shape
 * before it builds anything and repeats the super clip's settings in the vector spec.
 */
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

namespace {

// A ramp makes every fetch position readable from the sample value; with
// bilinear interpolation (sharp 0) half positions of a ramp are exact.
float Ramp(int n, int p, int x, int y) { return float(1000 * n + 10 * p + x + 100 * y); }

// The helpers read shape at the moment they are called. A test that needs another size must set it
// before the first clip or vector frame is made, or the two would describe different pictures.
struct CompensateFixture : testing::Test {
    fh::Core core{4};
    ClipShape shape;

    // The spec's width and height are overwritten from shape, so callers fill in the search
    // settings only; s is a copy, and the caller's spec stays as it was.
    std::vector<uint8_t> Frame(VectorFrameSpec s, VectorStructure v, int validity = 1) {
        s.width = shape.width;
        s.height = shape.height;
        return UniformVectorFrame(HeaderOf(s), v, validity);
    }
    // One frame is repeated for the whole clip, so frame 0 gets the same validity as the rest
    // although its reference n - 1 does not exist. Tests with valid vectors therefore look at
    // later frames.
    fh::Clip Vectors(const VectorFrameSpec &s, VectorStructure v, int validity = 1) {
        return MakeVectorClip(core, std::vector<std::vector<uint8_t>>(size_t(shape.frames), Frame(s, v, validity)));
    }
    fh::Clip Compensate(const fh::Clip &clip, const fh::Clip &super, const fh::Clip &vectors, fh::Map args = fh::Map()) {
        return core.clip("trvf", "Compensate", args.set("clip", clip).set("super", super).set("vectors", vectors));
    }
};

TEST_F(CompensateFixture, TimeMovesThePictureAlongTheVector) {
    const fh::Clip clip = MakeFloatClip(core, shape, Ramp);
    const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = 2, .sharp = 0});
    VectorFrameSpec s;
    s.pel = 2;
    const fh::Clip vectors = Vectors(s, VectorStructure{7, -7, 0.0});  // forward, delta 1: reference n - 1
    // The vector is 7 half-pixel steps, or 3.5 pixels. At time 50 it scales to 3.5 steps and is
    // cut to 3, which is 1.5 pixels. The negative component fixes the direction of the cut:
    // rounding down would give -4 steps and -2 pixels.
    const struct {
        double time;
        double dx, dy;  // in pixels
    } cases[] = {{0, 0, 0}, {50, 1.5, -1.5}, {100, 3.5, -3.5}};
    // Even at time 0 the expected sample is frame 1's: time scales the vector and does not choose
    // between the two frames.
    for (const auto &c : cases) {
        const fh::Frame out = Compensate(clip, super, vectors, fh::Map().set("time", c.time)).frame(2);
        for (auto [x, y] : {std::pair{20, 20}, std::pair{33, 17}})
            EXPECT_EQ(out.at<float>(0, x, y), Ramp(1, 0, 0, 0) + (x + c.dx) + 100 * (y + c.dy)) << c.time;
    }
}

TEST_F(CompensateFixture, BadBlocksKeepTheirOwnSamples) {
    const fh::Clip clip = MakeFloatClip(core, shape, Ramp);
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip vectors = Vectors(VectorFrameSpec{}, VectorStructure{2, 1, 300.0});
    // thsad 300 on 8x8 blocks: a SAD of 300 is not below it.
    const fh::Frame kept = Compensate(clip, super, vectors, fh::Map().set("thsad", 300.0)).frame(2);
    EXPECT_EQ(kept.at<float>(0, 20, 20), Ramp(2, 0, 20, 20));
    // One above the SAD, the block is used: the sample is frame 1 at (22, 21), 1000 + 22 + 2100 =
    // 3122, where the kept one was 2000 + 20 + 2000 = 4020.
    const fh::Frame moved = Compensate(clip, super, vectors, fh::Map().set("thsad", 301.0)).frame(2);
    EXPECT_EQ(moved.at<float>(0, 20, 20), Ramp(1, 0, 22, 21));
}

TEST_F(CompensateFixture, SceneChangeTakesTheFrameScbehaviorChooses) {
    const fh::Clip clip = MakeFloatClip(core, shape, Ramp);
    const struct {
        const char *name;
        bool scbehavior;
        int frame;
        int expectedFrame;
    } cases[] = {
        {"keep the current frame", true, 2, 2},
        {"take the reference frame", false, 2, 1},
        {"reference before the clip still copies frame 0", false, 0, 0},
    };
    // An odd border puts the chroma content at a whole sample all the same.
    for (int hpad : {8, 7}) {
        const fh::Clip super = MakeSuper(core, clip, SuperArgs{.hpad = hpad});
        VectorFrameSpec s;
        // The padding must be the super clip's, or creation is refused as vectors of another super
        // clip.
        s.hpad = hpad;
        // Validity 0 makes the whole vector frame unusable. The vector is not zero, so a luma
        // sample fetched through it instead of copied would be off by 3 + 300.
        const fh::Clip invalid = Vectors(s, VectorStructure{3, 3, 0.0}, 0);
        for (const auto &c : cases) {
            const fh::Frame out =
                Compensate(clip, super, invalid, fh::Map().set("scbehavior", int(c.scbehavior))).frame(c.frame);
            for (int p = 0; p < 3; p++)
                for (auto [x, y] : {std::pair{5, 6}, std::pair{0, 0}, std::pair{31, 23}})
                    EXPECT_EQ(out.at<float>(p, x, y), Ramp(c.expectedFrame, p, x, y))
                        << c.name << " hpad " << hpad << " plane " << p;
        }
    }
}

TEST_F(CompensateFixture, FieldsShiftByHalfAPixelAcrossParity) {
    const fh::Clip clip = MakeFloatClip(core, shape, Ramp);
    const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = 2, .sharp = 0});
    VectorFrameSpec s;
    s.pel = 2;
    // With a zero vector the parity shift is the only displacement. Half a row of the ramp is 50,
    // so the sample is 3020 without fields, 3070 with tff 1 and 2970 with tff 0.
    const fh::Clip vectors = Vectors(s, VectorStructure{0, 0, 0.0});
    // With tff 1 frame 2 has parity true and frame 1 false: the fetch moves
    // down by half a pixel; tff 0 the other way.
    const struct {
        const char *name;
        fh::Map args;
        double dy;
    } cases[] = {
        {"without fields", fh::Map().set("tff", 1), 0},
        {"tff 1", fh::Map().set("fields", 1).set("tff", 1), 0.5},
        {"tff 0", fh::Map().set("fields", 1).set("tff", 0), -0.5},
    };
    for (const auto &c : cases) {
        const fh::Frame out = Compensate(clip, super, vectors, c.args).frame(2);
        EXPECT_EQ(out.at<float>(0, 20, 20), Ramp(1, 0, 20, 20) + 100 * c.dy) << c.name;
    }
    // Without tff the _Field property decides; the clip here has none.
    EXPECT_EQ(Compensate(clip, super, vectors, fh::Map().set("fields", 1)).frame_error(2),
              "frame 2 of trvf.Compensate: _Field property not found in input frame. Therefore, you must pass tff argument.");
    // An even distance needs no parity.
    s.delta = 2;
    // Frame 2 and its reference, frame 0, have the same parity, so the missing _Field property is
    // no error here.
    EXPECT_EQ(Compensate(clip, super, Vectors(s, VectorStructure{0, 0, 0.0}), fh::Map().set("fields", 1)).frame_error(2), "");
}

TEST_F(CompensateFixture, MultiVectorClipOfRadius3IsInterleavedAroundTheCentre) {
    shape.frames = 8;
    const fh::Clip clip = MakeFloatClip(core, shape, [](int n, int, int, int) { return float(n); });
    const fh::Clip centre = MakeFloatClip(core, shape, [](int n, int, int, int) { return float(100 + n); });
    const fh::Clip super = MakeSuper(core, clip);
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < shape.frames; n++)
        for (int j = 0; j < 6; j++) {
            // Direction and distance follow from the place j, and the order of the pushes is the
            // layout the filter reads: vector frame 6 * n + j is entry j of frame n.
            const MultiVectorEntry e = MultiVectorEntryAt(3, j);
            VectorFrameSpec s;
            s.backward = e.isBackward;
            s.delta = e.delta;
            const int64_t ref = VectorReferenceFrame(n, e.delta, e.isBackward);
            frames.push_back(Frame(s, VectorStructure{0, 0, 0.0}, ref >= 0 && ref < shape.frames ? 1 : 0));
        }
    const fh::Clip out = Compensate(clip, super, MakeVectorClip(core, frames), fh::Map().set("cclip", centre));
    ASSERT_EQ(out.num_frames(), 7 * shape.frames);
    // Frame 0 has no earlier reference, frame 7 no later one, and frame 4 has all six.
    for (int n : {0, 4, 7})
        for (int j = 0; j < 7; j++) {
            float expected;
            if (j == 3) {
                expected = float(100 + n);
            } else {
                // Later frames come first, the farthest leading: frame 4 gives 7, 6, 5, 104, 3, 2,
                // 1. Without a reference the entry shows frame n of clip, not of cclip, so entries
                // 4 to 6 of frame 0 are 0 and not 100.
                const int ref = j < 3 ? n + (3 - j) : n - (j - 3);
                expected = float(ref >= 0 && ref < shape.frames ? ref : n);
            }
            EXPECT_EQ(out.frame(7 * n + j).at<float>(0, 10, 10), expected) << "frame " << n << " entry " << j;
        }
}

TEST_F(CompensateFixture, UncoveredEdgesComeFromTheChosenFrame) {
    shape.width = 100;
    shape.height = 40;
    const fh::Clip clip = MakeFloatClip(core, shape, Ramp);
    const fh::Clip super = MakeSuper(core, clip);
    VectorFrameSpec s;
    // Blocks of 16 cover 96 of the 100 columns and 32 of the 40 rows, so luma column 97 and row 35
    // lie outside; in chroma these are column 48 and row 17, just past the 48 x 16 covered
    // samples.
    s.blockSize = 16;
    const fh::Clip vectors = Vectors(s, VectorStructure{0, 0, 0.0});
    for (bool scbehavior : {true, false}) {
        const fh::Frame out = Compensate(clip, super, vectors, fh::Map().set("scbehavior", int(scbehavior))).frame(2);
        const int edgeFrame = scbehavior ? 2 : 1;
        for (int p = 0; p < 3; p++) {
            const int sx = p ? 1 : 0;
            EXPECT_EQ(out.at<float>(p, 90 >> sx, 3 >> sx), Ramp(1, p, 90 >> sx, 3 >> sx)) << "covered " << p;
            EXPECT_EQ(out.at<float>(p, 97 >> sx, 5 >> sx), Ramp(edgeFrame, p, 97 >> sx, 5 >> sx)) << "right " << p;
            EXPECT_EQ(out.at<float>(p, 10 >> sx, 35 >> sx), Ramp(edgeFrame, p, 10 >> sx, 35 >> sx)) << "bottom " << p;
        }
    }
}

TEST_F(CompensateFixture, OverlappingBlocksOfAMovedPictureStayExact) {
    shape.width = 64;
    shape.height = 48;
    // Frames are constant, so the place a block is fetched from does not matter and the result
    // depends on the overlap windows adding up to one. The tolerance is for the rounding of that
    // sum.
    const fh::Clip clip = MakeFloatClip(core, shape, [](int n, int p, int, int) { return float(n + p); });
    const fh::Clip super = MakeSuper(core, clip);
    VectorFrameSpec s;
    s.overlap = 4;
    const fh::Clip vectors = Vectors(s, VectorStructure{1, 2, 0.0});
    const fh::Frame out = Compensate(clip, super, vectors).frame(3);
    for (int p = 0; p < 3; p++)
        for (auto [x, y] : {std::pair{0, 0}, std::pair{13, 9}, std::pair{27, 20}})
            EXPECT_NEAR(out.at<float>(p, x >> (p ? 1 : 0), y >> (p ? 1 : 0)), 2 + p, 1e-5) << p;
}

TEST_F(CompensateFixture, LumaOnlySuperTakesChromaFromTheClip) {
    const fh::Clip clip = MakeFloatClip(core, shape, Ramp);
    const fh::Clip super = MakeSuper(core, clip, SuperArgs{.chroma = 0});
    const fh::Clip vectors = Vectors(VectorFrameSpec{}, VectorStructure{0, 0, 0.0});
    const fh::Frame out = Compensate(clip, super, vectors).frame(2);
    EXPECT_EQ(out.at<float>(0, 9, 9), Ramp(1, 0, 9, 9));
    // Chroma is frame 2's own, while the luma above came from the reference, frame 1.
    EXPECT_EQ(out.at<float>(1, 9, 9), Ramp(2, 1, 9, 9));
    EXPECT_EQ(out.at<float>(2, 3, 4), Ramp(2, 2, 3, 4));
}

TEST_F(CompensateFixture, CreateErrors) {
    const fh::Clip clip = MakeFloatClip(core, shape, Ramp);
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip vectors = Vectors(VectorFrameSpec{}, VectorStructure{});
    VectorFrameSpec pel2;
    pel2.pel = 2;
    // Builds a fresh valid argument set on each call; a case then replaces or adds the one
    // argument under test, so the message can only come from that argument. NaN needs its own case
    // because it compares false with both limits.
    const auto base = [&] { return fh::Map().set("clip", clip).set("super", super).set("vectors", vectors); };
    const struct {
        const char *name;
        fh::Map args;
        std::string message;
    } cases[] = {
        {"time 101", base().set("time", 101.0), "Compensate: time must be between 0.0 and 100.0 (inclusive)."},
        {"time NaN", base().set("time", std::nan("")), "Compensate: time must be between 0.0 and 100.0 (inclusive)."},
        {"fields with pel 1", base().set("fields", 1), "Compensate: fields option requires pel > 1."},
        {"vectors of another pel", base().set("vectors", Vectors(pel2, VectorStructure{})),
         "Compensate: vectors were not searched on this super clip (pel, padding or subsampling differ)."},
        {"thscd1 too large", base().set("thscd1", 16321.0), "Compensate: thscd1 can be at most 16320.000000."},
    };
    for (const auto &c : cases) EXPECT_EQ(core.error_of("trvf", "Compensate", c.args), c.message) << c.name;
}

} // namespace
