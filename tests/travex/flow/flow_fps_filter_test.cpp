// FlowFPS through the host: output rate and length, source frames passed
// through, every mask on a moving texture, agreement with FlowInter, the
// fallbacks, the fields kept between output frames of one source pair
// (which needs the host to make one frame at a time), and every refusal.
#include "interpolation_clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>

namespace {

struct FlowFPSFixture : testing::Test {
    fh::Core core{4};

    fh::Clip FlowFPS(const fh::Clip &clip, const VectorPair &v, fh::Map args = fh::Map()) const {
        return core.clip("trvf", "FlowFPS",
                         args.set("clip", clip).set("super", v.super).set("mvbw", v.mvbw).set("mvfw", v.mvfw));
    }
    fh::Clip WithRate(const fh::Clip &clip, int64_t num, int64_t den) const {
        return core.clip("std", "AssumeFPS", fh::Map().set("clip", clip).set("fpsnum", num).set("fpsden", den));
    }
    VectorPair StillVectors(const ClipShape &shape, const fh::Clip &clip, int delta = 1, double sad = 0) const {
        VectorFrameSpec bw, fw;
        bw.backward = true;
        bw.delta = fw.delta = delta;
        return {MakeSuper(core, clip), UniformVectors(core, shape, bw, VectorStructure{0, 0, sad}),
                UniformVectors(core, shape, fw, VectorStructure{0, 0, sad})};
    }
};

// The output rate in lowest terms and (N − 1)·fb / fa + 1 frames; output
// frames that fall on a source frame are that frame.
TEST_F(FlowFPSFixture, RateAndLengthFollowTheConversionAndSourcePositionsAreSourceFrames) {
    const ClipShape shape{.width = 32, .height = 32, .frames = 100};
    const fh::Clip frames = MovingClip(core, shape);
    const VectorPair v = StillVectors(shape, frames);
    const struct {
        int64_t fpsNum, fpsDen, num, den;
        int64_t outNum, outDen, length;
        std::vector<std::pair<int, int>> onSource;  // (output frame, source frame)
    } rows[] = {
        {25, 1, 50, 1, 50, 1, 199, {{0, 0}, {2, 1}, {198, 99}}},
        {25, 1, 0, 0, 50, 1, 199, {{4, 2}}},                        // num 0: twice the rate
        {24, 1, 60, 1, 60, 1, 248, {{0, 0}, {5, 2}, {245, 98}}},    // five halves
        {24000, 1001, 60000, 1001, 60000, 1001, 248, {{5, 2}, {10, 4}}},
        {25, 1, 50, 2, 25, 1, 100, {{0, 0}, {37, 37}, {99, 99}}},   // the same rate
        {25, 1, 5, 2, 5, 2, 10, {{1, 10}, {9, 90}}},                // a tenth of the frames
    };
    for (const auto &r : rows) {
        const fh::Clip clip = WithRate(frames, r.fpsNum, r.fpsDen);
        const fh::Clip out = FlowFPS(clip, v, fh::Map().set("num", r.num).set("den", r.den));
        const std::string name = std::to_string(r.fpsNum) + "/" + std::to_string(r.fpsDen) + " to " +
                                 std::to_string(r.num) + "/" + std::to_string(r.den);
        EXPECT_EQ(out.info().fpsNum, r.outNum) << name;
        EXPECT_EQ(out.info().fpsDen, r.outDen) << name;
        EXPECT_EQ(out.info().numFrames, r.length) << name;
        for (auto [o, s] : r.onSource) EXPECT_TRUE(SameBytes(out.frame(o), clip.frame(s))) << name << " frame " << o;
    }
}

// Vectors Analyze finds on a picture moving (4, 2) pixels per frame; four
// times the rate puts output frames a quarter, half and three quarters of
// the way between source frames.  Every mask rebuilds the true picture.
TEST_F(FlowFPSFixture, EveryMaskRebuildsTheMovingPicture) {
    const ClipShape shape{.width = 160, .height = 128, .frames = 5};
    const fh::Clip clip = MovingClip(core, shape);
    const VectorPair v = SearchedPair(core, clip);
    for (int mask : {0, 1, 2}) {
        const fh::Clip out = FlowFPS(clip, v, fh::Map().set("num", 100).set("mask", mask));
        ASSERT_EQ(out.info().numFrames, 17);
        for (int o : {5, 6, 7, 9, 10, 11})
            for (int p = 0; p < 3; p++) {
                const double psnr = InteriorPsnr(out.frame(o), p, [&](int x, int y) {
                    return MovingSample(o / 4.0, p, x, y);
                }, 16);
                EXPECT_GT(psnr, 38.0) << "mask " << mask << " output frame " << o << " plane " << p;
            }
    }
}

// Between the same two frames at the same time position, FlowFPS with
// mask 2 is FlowInter, byte for byte: the same fields, masks and kernel
// (where the farther pair is usable).  With delta 2, position 5.5 lies a
// quarter of the way from 5 to 7.
TEST_F(FlowFPSFixture, BetweenTheSameFramesItIsFlowInter) {
    const ClipShape shape{.width = 96, .height = 64, .frames = 10};
    const fh::Clip clip = MovingClip(core, shape, 3, -1);
    for (int delta : {1, 2}) {
        const VectorPair v = SearchedPair(core, clip, 2, delta);
        const fh::Clip fps = FlowFPS(clip, v, fh::Map().set("num", 50));
        const fh::Clip inter = core.clip("trvf", "FlowInter", fh::Map().set("clip", clip).set("super", v.super)
                                                                .set("mvbw", v.mvbw).set("mvfw", v.mvfw)
                                                                .set("time", delta == 1 ? 50.0 : 25.0));
        for (int n = delta; n + 2 * delta < shape.frames; n++)
            EXPECT_TRUE(SameBytes(fps.frame(2 * n + 1), inter.frame(n))) << "delta " << delta << " frame " << n;
    }
}

// Nothing moves: mask 0 at the half-way position averages two equal
// samples, so the frames come back exactly.
TEST_F(FlowFPSFixture, StaticPictureComesBackUnchanged) {
    const ClipShape shape{.width = 96, .height = 64, .frames = 4};
    const fh::Clip clip = MovingClip(core, shape, 0, 0);
    const fh::Clip out = FlowFPS(clip, SearchedPair(core, clip), fh::Map().set("num", 50).set("mask", 0));
    for (int o : {1, 3, 5}) EXPECT_TRUE(SameBytes(out.frame(o), clip.frame(o / 2))) << o;
}

// Scene changes, and pairs whose later frame lies past the clip (delta 2
// near the end), take the cross-fade with blend, the earlier frame without.
TEST_F(FlowFPSFixture, UnusablePairsTakeTheCrossFadeOrTheEarlierFrame) {
    const ClipShape shape{.width = 64, .height = 48, .frames = 6};
    const fh::Clip clip = MakeFloatClip(core, shape, [](int n, int p, int x, int y) {
        return float(0.1 * n + 0.01 * p + 0.001 * x + 0.0001 * y);
    });
    const struct {
        const char *name;
        VectorPair v;
        int output;          // at 2x
        int left, right, t;  // its pair and position
    } rows[] = {
        {"scene change", StillVectors(shape, clip, 1, 5000.0), 3, 1, 2, 128},
        {"past the end", StillVectors(shape, clip, 2), 9, 4, 5, 64},
    };
    for (const auto &r : rows)
        for (bool blend : {true, false}) {
            const fh::Frame out = FlowFPS(clip, r.v, fh::Map().set("num", 50).set("blend", int(blend))).frame(r.output);
            const fh::Frame a = clip.frame(r.left), b = clip.frame(r.right);
            if (!blend) {
                EXPECT_TRUE(SameBytes(out, a)) << r.name;
                continue;
            }
            for (int p = 0; p < 3; p++)
                for (auto [x, y] : {std::pair{0, 0}, std::pair{31, 23}}) {
                    const float expected =
                        std::fma(float(256 - r.t), a.at<float>(p, x, y), float(r.t) * b.at<float>(p, x, y)) *
                        (1.0f / 256);
                    EXPECT_EQ(out.at<float>(p, x, y), expected) << r.name << " plane " << p;
                }
        }
}

// All output frames, requested at once in `order` on a core of `workers`.
std::map<int, fh::Frame> AllFrames(int workers, const std::vector<int> &order,
                                   const std::function<fh::Clip(const fh::Core &)> &graph) {
    fh::Core core(workers);
    const fh::Clip clip = graph(core);
    struct Collected {
        std::mutex m;
        std::condition_variable cv;
        std::map<int, fh::Frame> frames;
        std::vector<std::string> errors;
        size_t pending = 0;
    } c;
    c.pending = order.size();
    const auto done = [](void *user, const VSFrame *f, int n, VSNode *, const char *error) {
        auto *c = static_cast<Collected *>(user);
        std::lock_guard lock(c->m);
        if (f) c->frames.emplace(n, fh::Frame::adopt(f));
        else c->errors.push_back(error ? error : "");
        if (--c->pending == 0) c->cv.notify_all();
    };
    for (int n : order) fh::api()->getFrameAsync(n, clip.get(), done, &c);
    std::unique_lock lock(c.m);
    c.cv.wait(lock, [&] { return c.pending == 0; });
    for (const std::string &e : c.errors) ADD_FAILURE() << e;
    return std::move(c.frames);
}

// FlowFPS keeps the vector fields of one source pair in its instance for
// the output frames between that pair, and writes them while it makes a
// frame; that is right only if the host makes its frames one at a time.
// Eight workers asking for every frame of a five-fold conversion at once,
// in random order with a small cache, give the bytes one worker gives in
// order: the host never ran two of them at once, and the fields kept were
// always those of the frame's own pair.
TEST(FlowFPSWorkers, ManyWorkersInAnyOrderGiveTheBytesOfOne) {
    const auto graph = [](const fh::Core &core) {
        fh::api()->setMaxCacheSize(64 << 20, core.get());
        const ClipShape shape{.width = 160, .height = 96, .frames = 12};
        const fh::Clip clip = MovingClip(core, shape, 5, 3);
        const VectorPair v = SearchedPair(core, clip);
        return core.clip("trvf", "FlowFPS", fh::Map().set("clip", clip).set("super", v.super).set("mvbw", v.mvbw)
                                                 .set("mvfw", v.mvfw).set("num", 125));
    };
    const int frames = 11 * 5 + 1;
    std::vector<int> inOrder(frames);
    for (int n = 0; n < frames; n++) inOrder[size_t(n)] = n;
    std::vector<int> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const std::map<int, fh::Frame> one = AllFrames(1, inOrder, graph);
    const std::map<int, fh::Frame> many = AllFrames(8, shuffled, graph);
    ASSERT_EQ(one.size(), size_t(frames));
    ASSERT_EQ(many.size(), size_t(frames));
    for (int n = 0; n < frames; n++) EXPECT_TRUE(SameBytes(one.at(n), many.at(n))) << "output frame " << n;
}

// Each refusal in the order create checks, and each leaves every clip it
// was given released.
TEST_F(FlowFPSFixture, CreateRefusalsInOrderReleaseEverything) {
    const ClipShape shape{.width = 64, .height = 48, .frames = 5};
    const fh::Clip clip = MovingClip(core, shape);
    const VectorPair v = SearchedPair(core, clip);
    const auto base = [&] {
        return fh::Map().set("clip", clip).set("super", v.super).set("mvbw", v.mvbw).set("mvfw", v.mvfw);
    };
    VectorFrameSpec bw2;
    bw2.backward = true;
    bw2.delta = 2;
    bw2.pel = 2;
    VectorFrameSpec fwPad, bwPad;
    bwPad.backward = true;
    fwPad.pel = bwPad.pel = 2;
    fwPad.hpad = bwPad.hpad = 16;
    const VectorPair pel1 = SearchedPair(core, clip, 1);
    const fh::Clip wideSuper = MakeSuper(core, MovingClip(core, ClipShape{.width = 80, .height = 48, .frames = 5}),
                                         SuperArgs{.pel = 2});
    const fh::Clip rateless = [&] {
        std::vector<fh::Frame> frames;
        for (int k = 0; k < shape.frames; k++) frames.push_back(clip.frame(k));
        return core.clip_from_frames(frames, 0, 1);
    }();
    const fh::Clip small = MovingClip(core, ClipShape{.width = 48, .height = 48, .frames = 5});
    const fh::Clip bytes = [&] {
        const VSVideoFormat f = core.query_format(cfYUV, stInteger, 8, 1, 1);
        return core.clip_from_frames(std::vector<fh::Frame>(5, core.new_frame(f, 64, 48)));
    }();
    const std::string n = "FlowFPS: ";
    ExpectRefusals(core, "FlowFPS", {
        {"mask 3", base().set("mask", 3), n + "mask must be 0, 1, or 2."},
        {"mask -1", base().set("mask", -1), n + "mask must be 0, 1, or 2."},
        {"ml 0", base().set("ml", 0.0), n + "ml must be greater than 0."},
        {"ml NaN", base().set("ml", std::nan("")), n + "ml must be greater than 0."},
        {"super frame 0 fails", base().set("super", FailingClip(core, v.super)),
         n + "failed to retrieve first frame from super clip. Error message: frame 0 of Failing: no frames here"},
        {"not a super clip", base().set("super", clip),
         n + "required properties not found in first frame of super clip. Maybe clip didn't come from trv.Super? "
             "Was the first frame trimmed away?"},
        {"not vectors", base().set("mvfw", clip), n + "Invalid motion vector clip."},
        {"other delta", base().set("mvbw", UniformVectors(core, shape, bw2, VectorStructure{})),
         n + "mvbw and mvfw must be generated with the same delta."},
        {"two forward clips", base().set("mvbw", v.mvfw), n + "mvbw must be generated with isb=True."},
        {"two backward clips", base().set("mvfw", v.mvbw), n + "mvfw must be generated with isb=False."},
        {"other pel", base().set("mvbw", pel1.mvbw), n + "mvbw's pel precision is incorrect."},
        {"no frame rate", base().set("clip", rateless),
         n + "The input clip must have a frame rate. Invoke AssumeFPS if necessary."},
        {"negative num", base().set("num", -50), n + "num and den must not be negative."},
        {"too many frames", base().set("num", int64_t(1) << 62).set("den", 3),
         n + "the requested frame rate gives too many frames."},
        {"clip of another size", base().set("clip", small), n + "inconsistent source and vector frame size."},
        {"super of another size", base().set("super", wideSuper), n + "wrong source or super clip frame size."},
        {"vectors of another padding",
         base().set("mvbw", UniformVectors(core, shape, bwPad, VectorStructure{}))
             .set("mvfw", UniformVectors(core, shape, fwPad, VectorStructure{})),
         n + "inconsistent clips frame size! Incomprehensible error messages are the best, right?"},
        {"vectors of a finer pel than the super clip's", base().set("super", pel1.super),
         n + "inconsistent clips frame size! Incomprehensible error messages are the best, right?"},
        {"8-bit clip", base().set("clip", bytes), n + "input clip must be single precision fp, with constant dimensions."},
    });
}

} // namespace
