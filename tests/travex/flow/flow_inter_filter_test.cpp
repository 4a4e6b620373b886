// FlowInter through the host: the picture between two frames of a moving
// texture, static pictures, the fallbacks, and every refusal of create.
#include "interpolation_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct FlowInterFixture : testing::Test {
    fh::Core core{4};

    fh::Clip FlowInter(const fh::Clip &clip, const VectorPair &v, fh::Map args = fh::Map()) const {
        return core.clip("trvf", "FlowInter",
                         args.set("clip", clip).set("super", v.super).set("mvbw", v.mvbw).set("mvfw", v.mvfw));
    }
};

// Vectors Analyze finds on a picture moving (4, 2) pixels per frame: frame
// n at time 25, 50 and 75 is the picture a quarter, half and three quarters
// of the way to frame n + 1, in luma and chroma, away from the edges where
// content enters the picture.  Whole-pixel vectors (pel 1) reach only the
// whole-pixel positions of luma at time 50.
TEST_F(FlowInterFixture, MovingPictureIsRebuiltAtEveryTimePosition) {
    const ClipShape shape{.width = 160, .height = 128, .frames = 6};
    const fh::Clip clip = MovingClip(core, shape);
    for (int pel : {1, 2}) {
        const VectorPair v = SearchedPair(core, clip, pel);
        for (double time : pel == 1 ? std::vector<double>{50} : std::vector<double>{25, 50, 75}) {
            const fh::Clip out = FlowInter(clip, v, fh::Map().set("time", time));
            for (int n : {1, 3})
                for (int p = 0; p < (pel == 1 ? 1 : 3); p++) {
                    const double position = n + time / 100;
                    const double psnr = InteriorPsnr(out.frame(n), p, [&](int x, int y) {
                        return MovingSample(position, p, x, y);
                    }, 16);
                    EXPECT_GT(psnr, 38.0) << "pel " << pel << " time " << time << " frame " << n << " plane " << p;
                }
        }
    }
}

// Nothing moves: zero vectors and no occlusion, so every output is its
// input weighted by the masks' 255/256.
TEST_F(FlowInterFixture, StaticPictureComesBackUnchanged) {
    const ClipShape shape{.width = 96, .height = 64, .frames = 4};
    const fh::Clip clip = MovingClip(core, shape, 0, 0);
    const VectorPair v = SearchedPair(core, clip);
    for (double time : {0.0, 33.0, 50.0, 100.0}) {
        const fh::Frame in = clip.frame(1), out = FlowInter(clip, v, fh::Map().set("time", time)).frame(1);
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < in.height(p); y++)
                for (int x = 0; x < in.width(p); x++)
                    ASSERT_NEAR(out.at<float>(p, x, y), in.at<float>(p, x, y) * 255.0 / 256, 1e-6)
                        << "time " << time << " plane " << p << " at " << x << "," << y;
    }
}

// Where the vectors cannot be used, blend chooses the cross-fade of frame n
// and n + 1 (single precision, t·later fused onto (256 − t)·earlier) or
// frame n itself, properties included.
TEST_F(FlowInterFixture, UnusableVectorsTakeTheCrossFadeOrFrameN) {
    const ClipShape shape{.width = 64, .height = 48, .frames = 5};
    const fh::Clip clip = MakeFloatClip(core, shape, [](int n, int p, int x, int y) {
        return float(0.1 * n + 0.01 * p + 0.001 * x + 0.0001 * y);
    });
    VectorFrameSpec bw, fw;
    bw.backward = true;
    const auto invalidAt = [](int k) { return [k](int n) { return n == k ? 0 : 1; }; };
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip good = UniformVectors(core, shape, fw, VectorStructure{0, 0, 0.0});
    const fh::Clip goodBw = UniformVectors(core, shape, bw, VectorStructure{0, 0, 0.0});
    const struct {
        const char *name;
        fh::Clip mvbw, mvfw;
        int n;
    } rows[] = {
        // Backward vectors of frame n, forward vectors of n + 1.
        {"unusable mvbw frame n", UniformVectors(core, shape, bw, VectorStructure{0, 0, 0.0}, invalidAt(2)), good, 2},
        {"unusable mvfw frame n + 1", goodBw, UniformVectors(core, shape, fw, VectorStructure{0, 0, 0.0}, invalidAt(3)), 2},
        // Every block worse than thscd1 counts as a scene change.
        {"scene change", UniformVectors(core, shape, bw, VectorStructure{0, 0, 5000.0}), good, 2},
        {"last frame", goodBw, good, 4},
    };
    for (const auto &r : rows) {
        const VectorPair v{super, r.mvbw, r.mvfw};
        for (bool blend : {true, false}) {
            const fh::Frame out = FlowInter(clip, v, fh::Map().set("time", 30.0).set("blend", int(blend))).frame(r.n);
            const fh::Frame a = clip.frame(r.n), b = clip.frame(std::min(r.n + 1, shape.frames - 1));
            if (!blend) {
                EXPECT_TRUE(SameBytes(out, a)) << r.name;
                continue;
            }
            const int t = int(30.0 * 256 / 100);
            for (int p = 0; p < 3; p++)
                for (auto [x, y] : {std::pair{0, 0}, std::pair{13, 7}, std::pair{31, 23}}) {
                    const float expected = std::fma(float(256 - t), a.at<float>(p, x, y), float(t) * b.at<float>(p, x, y)) *
                                           (1.0f / 256);
                    EXPECT_EQ(out.at<float>(p, x, y), expected) << r.name << " plane " << p;
                }
        }
    }
}

// Vectors toward a fixed frame (delta 0 or below): frames whose reference
// lies before the clip are frame n; nothing before frame 0 is asked for.
TEST_F(FlowInterFixture, ReferenceBeforeTheClipIsFrameN) {
    const ClipShape shape{.width = 64, .height = 48, .frames = 5};
    const fh::Clip clip = MovingClip(core, shape);
    VectorFrameSpec bw, fw;
    bw.backward = true;
    bw.delta = fw.delta = -3;
    const VectorPair v{MakeSuper(core, clip), UniformVectors(core, shape, bw, VectorStructure{0, 0, 0.0}),
                       UniformVectors(core, shape, fw, VectorStructure{0, 0, 0.0})};
    const fh::Clip out = FlowInter(clip, v, fh::Map().set("blend", 0));
    for (int n : {0, 1, 2}) EXPECT_TRUE(SameBytes(out.frame(n), clip.frame(n))) << n;
    EXPECT_NO_THROW(out.frame(4));
}

// Each refusal in the order create checks, and each leaves every clip it
// was given released.
TEST_F(FlowInterFixture, CreateRefusalsInOrderReleaseEverything) {
    const ClipShape shape{.width = 64, .height = 48, .frames = 5};
    const fh::Clip clip = MovingClip(core, shape);
    const VectorPair v = SearchedPair(core, clip);
    const VectorPair pel1 = SearchedPair(core, clip, 1);
    VectorFrameSpec bw2;
    bw2.backward = true;
    bw2.delta = 2;
    bw2.pel = 2;
    VectorFrameSpec fw8;
    fw8.blockSize = 16;
    fw8.pel = 2;
    const auto base = [&] {
        return fh::Map().set("clip", clip).set("super", v.super).set("mvbw", v.mvbw).set("mvfw", v.mvfw);
    };
    const std::string n = "FlowInter: ";
    const fh::Clip small = MovingClip(core, ClipShape{.width = 48, .height = 48, .frames = 5});
    const fh::Clip gray = MakeFloatClip(core, ClipShape{.width = 64, .height = 48, .frames = 5, .colorFamily = cfGray, .ssw = 0, .ssh = 0},
                                        [](int, int, int, int) { return 0.5f; });
    const fh::Clip bytes = [&] {
        const VSVideoFormat f = core.query_format(cfYUV, stInteger, 8, 1, 1);
        return core.clip_from_frames(std::vector<fh::Frame>(5, core.new_frame(f, 64, 48)));
    }();
    ExpectRefusals(core, "FlowInter", {
        {"time above 100", base().set("time", 100.5), n + "time must be between 0 and 100 % (inclusive)."},
        {"time NaN", base().set("time", std::nan("")), n + "time must be between 0 and 100 % (inclusive)."},
        {"ml 0", base().set("ml", 0.0), n + "ml must be greater than 0."},
        {"ml NaN", base().set("ml", std::nan("")), n + "ml must be greater than 0."},
        {"super frame 0 fails", base().set("super", FailingClip(core, v.super)),
         n + "failed to retrieve first frame from super clip. Error message: frame 0 of Failing: no frames here"},
        {"not a super clip", base().set("super", clip),
         n + "required properties not found in first frame of super clip. Maybe clip didn't come from trv.Super? "
             "Was the first frame trimmed away?"},
        {"not vectors", base().set("mvbw", clip), n + "Invalid motion vector clip."},
        {"thscd1 too large", base().set("thscd1", 20000.0), n + "thscd1 can be at most 16320.000000."},
        {"other delta", base().set("mvbw", UniformVectors(core, shape, bw2, VectorStructure{})),
         n + "mvbw and mvfw must be generated with the same delta."},
        {"two forward clips", base().set("mvbw", v.mvfw), n + "mvbw must be generated with isb=True."},
        {"two backward clips", base().set("mvfw", v.mvbw), n + "mvfw must be generated with isb=False."},
        // Both are compared with mvfw's description.
        {"other block size", base().set("mvfw", UniformVectors(core, shape, fw8, VectorStructure{})),
         n + "mvbw's block size is incorrect."},
        {"other pel", base().set("mvbw", pel1.mvbw), n + "mvbw's pel precision is incorrect."},
        {"clip of another size", base().set("clip", small), n + "wrong source or super clip frame size."},
        {"8-bit clip", base().set("clip", bytes), n + "input clip must be single precision fp, with constant dimensions."},
        {"gray clip", base().set("clip", gray), n + "the super clip's format does not match the clip's."},
    });
}

} // namespace
