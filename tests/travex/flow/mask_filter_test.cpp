// Mask through the host: every kind on a square moving over a still
// background, scene changes, kind 5's luma, the create errors in their
// order, and threads.
#include "../compensate/toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// In these sizes the square stays whole inside the picture: in the last frame, n = 4, it covers
// columns 48 … 79 and rows 32 … 63. That leaves still background on all four sides for the tests
// to measure.
constexpr int kWidth = 128, kHeight = 96, kFrames = 5, kSquare = 32;

// The square's top-left corner in frame n: 4 pixels right and 2 down per frame.
int SquareX(int n) { return 32 + 4 * n; }
int SquareY(int n) { return 24 + 2 * n; }

// A still texture with a differently textured square moving over it; chroma
// samples sit at the luma position of their top-left pixel.
float MovingSquare(int n, int p, int x, int y) {
    // Chroma coordinates are doubled to luma positions first, so one square test serves the three
    // planes: chroma column 5 is judged at luma column 10.
    const int s = p == 0 ? 1 : 2;
    const int lx = s * x, ly = s * y;
    // Positions relative to the corner make the texture travel with the square. The background
    // below uses absolute positions and does not depend on n.
    const int dx = lx - SquareX(n), dy = ly - SquareY(n);
    if (dx >= 0 && dx < kSquare && dy >= 0 && dy < kSquare)
        return float(0.5 + 0.35 * std::sin(0.8 * dx + 0.3 * p) * std::cos(0.6 * dy));
    return SmoothTexture(lx + 300 * p, ly);
}

// Distance (in luma pixels, per axis) from the square of frame n.
int DistanceFromSquare(int n, int x, int y) {
    // Each maximum is 0 inside the square's span. For n = 2 the square covers columns 40 … 71 and
    // rows 28 … 59, so the point (75, 20) is 4 away across and 8 away down, and the result is 8.
    const int dx = std::max({SquareX(n) - x, x - (SquareX(n) + kSquare - 1), 0});
    const int dy = std::max({SquareY(n) - y, y - (SquareY(n) + kSquare - 1), 0});
    return std::max(dx, dy);
}

// Holds the source and the vectors Analyze finds on it, so that one search serves the masks of
// several kinds.
struct MaskPipeline {
    fh::Clip clip, vectors;
    MaskPipeline(const fh::Core &core, int pel = 2) {
        clip = MakeFloatClip(core, ClipShape{.width = kWidth, .height = kHeight, .frames = kFrames}, MovingSquare);
        const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = pel});
        vectors = core.clip("trvf", "Analyze", fh::Map().set("super", super));
    }
    fh::Clip Mask(const fh::Core &core, int kind, double ml = 10) const {
        return core.clip("trvf", "Mask",
                         fh::Map().set("clip", clip).set("vectors", vectors).set("kind", kind).set("ml", ml));
    }
};

bool SamePlanes(const fh::Frame &a, const fh::Frame &b, int plane) {
    // Rows are compared one at a time because the bytes between the end of a row and the next are
    // not picture data. Both frames must have the same plane size and 4-byte samples.
    for (int y = 0; y < a.height(plane); y++)
        if (std::memcmp(a.row<float>(plane, y), b.row<float>(plane, y), size_t(a.width(plane)) * 4) != 0) return false;
    return true;
}

struct Deviation {
    double moving = 0;  // largest |value − neutral| near the square
    double still = 0;   // largest |value − neutral| far from it
};

// Plane p of mask frame n against the value of no motion.
Deviation Measure(const fh::Frame &f, int p, int n, float neutral) {
    Deviation d;
    const int s = p == 0 ? 1 : 2;
    for (int y = 0; y < f.height(p); y++)
        for (int x = 0; x < f.width(p); x++) {
            // The motion in frame n touches where the square is and where it was one frame
            // earlier, so the nearer of the two positions counts.
            const int near = std::min(DistanceFromSquare(n, s * x, s * y), DistanceFromSquare(n - 1, s * x, s * y));
            const double dev = std::fabs(double(f.at<float>(p, x, y)) - neutral);
            if (near <= 8) d.moving = std::max(d.moving, dev);
            // Distances 9 … 16 count for neither side, because mask values are interpolated
            // between block centres and fade out around the moving blocks.
            if (near > 16) d.still = std::max(d.still, dev);
        }
    return d;
}

struct MaskFilter : testing::Test {
    // Declared before the pipeline, whose initializer uses it; members are also destroyed in
    // reverse order, so the clips go before the core.
    fh::Core core{4};
    const MaskPipeline pipeline{core};
};

TEST_F(MaskFilter, EveryKindMarksTheMovingSquareAndNotTheStillBackground) {
    // A zero vector component maps to 128/255, not to 0. With ml 10 a component counts ten times:
    // vx −8 deviates by 80/255 ≈ 0.31 and vy −4 by 40/255 ≈ 0.16, a little above the limits of
    // 0.25 and 0.12.
    const float component = 128.0f / 255;
    const struct {
        int kind;
        int plane;
        float neutral;
        double atLeast;   // the moving area's deviation
    } cases[] = {
        {0, 0, 0, 0.4},     // 2·√5 pixels / 10
        {1, 0, 0, 0.05},    // uncovered background matches badly
        {2, 0, 0, 0.5},     // the square's edges
        {3, 0, component, 0.25},   // vx −8 (pel 2): (−80 + 128) / 255
        {4, 0, component, 0.12},   // vy −4
        {3, 1, component, 0.25},
        {4, 2, component, 0.12},
        {5, 1, component, 0.25},
        {5, 2, component, 0.12},
    };
    const int n = 2;
    for (const auto &c : cases) {
        const fh::Frame f = pipeline.Mask(core, c.kind).frame(n);
        const Deviation d = Measure(f, c.plane, n, c.neutral);
        EXPECT_GE(d.moving, c.atLeast) << "kind " << c.kind << " plane " << c.plane;
        // The largest deviation is tested, so a single stray vector in the background is enough to
        // fail.
        EXPECT_LE(d.still, 1e-6) << "kind " << c.kind << " plane " << c.plane;
    }
}

TEST_F(MaskFilter, ChromaPlanesOfOneValueKindsAreEqualAndKind5KeepsTheLuma) {
    const int n = 3;
    // Kind 5 is left out of this loop because its plane 1 holds the horizontal component and its
    // plane 2 the vertical one.
    for (int kind = 0; kind < 5; kind++) {
        const fh::Frame f = pipeline.Mask(core, kind).frame(n);
        // Plane 2 is written from plane 1: compare them row by row.
        bool same = true;
        for (int y = 0; y < f.height(1); y++)
            same = same && std::memcmp(f.row<float>(1, y), f.row<float>(2, y), size_t(f.width(1)) * 4) == 0;
        EXPECT_TRUE(same) << "kind " << kind;
    }
    const fh::Frame mask = pipeline.Mask(core, 5).frame(n), source = pipeline.clip.frame(n);
    EXPECT_TRUE(SamePlanes(mask, source, 0));
}

// Vector clips built frame by frame: 64×48, 8×8 blocks, 4:2:0.
struct MaskSceneChange : testing::Test {
    fh::Core core{2};
    // The picture changes with n, so a luma plane copied from the wrong frame would show.
    const fh::Clip clip = MakeFloatClip(core, ClipShape{.frames = 3},
                                        [](int n, int p, int x, int y) { return float(0.01 * (x + 2 * y + p + n)); });
    const VectorClipHeader header = HeaderOf(VectorFrameSpec{});

    // Frame 1 is unusable (validity 0); frames 0 and 2 move every block by (8, 0).
    fh::Clip Vectors() const {
        // The error of 0.0 keeps the blocks from counting as a scene change, which leaves validity
        // as the one thing that makes frame 1 unusable.
        const auto moving = UniformVectorFrame(header, {8, 0, 0.0});
        return MakeVectorClip(core, {moving, UniformVectorFrame(header, {8, 0, 0.0}, 0), moving});
    }
    fh::Frame Mask(const fh::Clip &c, int kind, int n) const {
        // The fill 0.25 is exact in single precision and differs from both 128/255 and 136/255, so
        // it cannot be mistaken for a computed mask value.
        return core.clip("trvf", "Mask", fh::Map().set("clip", c).set("vectors", Vectors()).set("kind", kind)
                                             .set("ysc", 0.25)).frame(n);
    }
};

bool PlaneIs(const fh::Frame &f, int p, float value) {
    // The comparison has no tolerance, so callers must pass the value rounded to float as the
    // filter rounds it.
    for (int y = 0; y < f.height(p); y++)
        for (int x = 0; x < f.width(p); x++)
            if (f.at<float>(p, x, y) != value) return false;
    return true;
}

TEST_F(MaskSceneChange, FillsYscAndKind5KeepsTheSourceLuma) {
    const fh::Frame source = clip.frame(1);
    for (int kind = 0; kind <= 5; kind++) {
        const fh::Frame f = Mask(clip, kind, 1);
        if (kind == 5) EXPECT_TRUE(SamePlanes(f, source, 0)) << "kind 5 luma";
        else EXPECT_TRUE(PlaneIs(f, 0, 0.25f)) << "kind " << kind;
        EXPECT_TRUE(PlaneIs(f, 1, 0.25f)) << "kind " << kind;
        EXPECT_TRUE(PlaneIs(f, 2, 0.25f)) << "kind " << kind;
    }
    // Usable frames: vx 8 with ml 100 is (8 + 128) / 255 everywhere.
    const fh::Frame f = Mask(clip, 3, 0);
    EXPECT_TRUE(PlaneIs(f, 0, float(136.0 / 255)));
    EXPECT_TRUE(PlaneIs(f, 1, float(136.0 / 255)));
    // Kind 5 splits the vector (8, 0): 136/255 in plane 1 for the horizontal part, and 128/255 in
    // plane 2 for the zero vertical part.
    const fh::Frame five = Mask(clip, 5, 2);
    EXPECT_TRUE(SamePlanes(five, clip.frame(2), 0));
    EXPECT_TRUE(PlaneIs(five, 1, float(136.0 / 255)));
    EXPECT_TRUE(PlaneIs(five, 2, 128.0f / 255));
}

TEST_F(MaskSceneChange, TimeLengthensTheOcclusionRunAndAbsentIsTheWholeWay) {
    // Block column 3 moves 8 right, its right neighbour stays: at time 100
    // (d = 1) only column 3 is marked (0.8 with ml 100), at time 50 (d = 0)
    // column 4 too.
    std::vector<VectorStructure> blocks(size_t(header.blockCountX) * header.blockCountY, VectorStructure{0, 0, 0.0});
    // Blocks are stored row by row. Marking the same column in each row makes the mask constant
    // down the picture, so the row sampled below does not matter.
    for (int by = 0; by < header.blockCountY; by++) blocks[size_t(by) * header.blockCountX + 3].x = 8;
    // Three copies, because Mask refuses vectors with fewer frames than the clip.
    const fh::Clip vectors = MakeVectorClip(core, std::vector<std::vector<uint8_t>>(3, BuildVectorFrame(header, blocks)));
    const auto mask = [&](std::optional<double> time) {
        fh::Map args = fh::Map().set("clip", clip).set("vectors", vectors).set("kind", 2);
        // The argument is left out altogether when there is no value, which is how the default of
        // 100 gets tested.
        if (time) args.set("time", *time);
        return core.clip("trvf", "Mask", args).frame(0);
    };
    const fh::Frame whole = mask(100.0), half = mask(50.0), absent = mask(std::nullopt);
    // Column 36 is 1/16 of the way from block 4's centre to block 5's.
    EXPECT_FLOAT_EQ(whole.at<float>(0, 28, 20), 0.8f * 0.9375f);
    EXPECT_EQ(whole.at<float>(0, 36, 20), 0.0f);
    EXPECT_FLOAT_EQ(half.at<float>(0, 36, 20), 0.8f * 0.9375f);
    EXPECT_TRUE(SamePlanes(absent, whole, 0) && SamePlanes(absent, whole, 1));
}

TEST_F(MaskSceneChange, GrayClipsGetTheirOnePlane) {
    const fh::Clip gray = MakeFloatClip(core, ClipShape{.frames = 3, .colorFamily = cfGray, .ssw = 0, .ssh = 0},
                                        [](int, int, int, int) { return 0.5f; });
    // The vectors describe 4:2:0, yet the gray clip is accepted: the subsampling check that
    // refuses a 4:4:4 clip does not apply to it.
    const fh::Frame f = Mask(gray, 3, 0), scene = Mask(gray, 3, 1);
    EXPECT_EQ(f.format().numPlanes, 1);
    EXPECT_TRUE(PlaneIs(f, 0, float(136.0 / 255)));
    EXPECT_TRUE(PlaneIs(scene, 0, 0.25f));
}

TEST_F(MaskSceneChange, CreateErrorsInTheirOrder) {
    // Comparisons with NaN are false, so a range check written as "below 0 or above 100" would let
    // it through. The rows using it pin down that time, gamma and ml refuse it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const fh::Clip vectors = Vectors();
    const fh::Clip integer = core.clip_from_frames(
        std::vector<fh::Frame>(3, core.new_frame(core.query_format(cfYUV, stInteger, 8, 1, 1), 64, 48)));
    const fh::Clip wider = MakeFloatClip(core, ClipShape{.width = 72, .frames = 3}, [](int, int, int, int) { return 0.f; });
    const fh::Clip yuv444 = MakeFloatClip(core, ClipShape{.frames = 3, .ssw = 0, .ssh = 0}, [](int, int, int, int) { return 0.f; });
    const fh::Clip longer = MakeFloatClip(core, ClipShape{.frames = 4}, [](int, int, int, int) { return 0.f; });
    const auto args = [&](const fh::Clip &c) { return fh::Map().set("clip", c).set("vectors", vectors); };
    // A row that breaks two rules expects the message of the rule checked first, which fixes the
    // order: format, time, gamma, kind, ml, vector clip. Messages are compared in full.
    const struct {
        const char *name;
        fh::Map args;
        std::string message;
    } cases[] = {
        {"integer clip, bad time", fh::Map(args(integer)).set("time", 200.0),
         "Mask: input clip must be single precision, with constant dimensions."},
        {"time 100.5, bad gamma", fh::Map(args(clip)).set("time", 100.5).set("gamma", -1.0),
         "Mask: time must be between 0.0 and 100.0 (inclusive)."},
        {"time not a number", fh::Map(args(clip)).set("time", nan), "Mask: time must be between 0.0 and 100.0 (inclusive)."},
        {"time -1", fh::Map(args(clip)).set("time", -1.0), "Mask: time must be between 0.0 and 100.0 (inclusive)."},
        {"gamma -1, bad kind", fh::Map(args(clip)).set("gamma", -1.0).set("kind", 6),
         "Mask: gamma must not be negative."},
        {"gamma not a number", fh::Map(args(clip)).set("gamma", nan), "Mask: gamma must not be negative."},
        {"kind 6, bad ml", fh::Map(args(clip)).set("kind", 6).set("ml", 0.0), "Mask: kind must 0, 1, 2, 3, 4, or 5."},
        {"kind -1", fh::Map(args(clip)).set("kind", -1), "Mask: kind must 0, 1, 2, 3, 4, or 5."},
        {"ml 0, not a vector clip", fh::Map().set("clip", clip).set("vectors", clip).set("ml", 0.0),
         "Mask: ml must be greater than 0."},
        {"ml -1", fh::Map(args(clip)).set("ml", -1.0), "Mask: ml must be greater than 0."},
        {"ml not a number", fh::Map(args(clip)).set("ml", nan), "Mask: ml must be greater than 0."},
        {"not a vector clip, other size", fh::Map().set("clip", wider).set("vectors", clip), "Invalid motion vector clip."},
        {"thscd1 20000", fh::Map(args(clip)).set("thscd1", 20000.0), "thscd1 can be at most 16320.000000."},
        {"other frame size, other subsampling", args(wider), "Mask: clip and vectors must have the same frame size."},
        {"other subsampling", args(yuv444), "Mask: clip and vectors must have the same subsampling."},
        {"vectors shorter than the clip", args(longer), "Mask: vectors clip has fewer frames than clip."},
    };
    for (const auto &c : cases) EXPECT_EQ(core.error_of("trvf", "Mask", c.args), c.message) << c.name;
    // The limits themselves are allowed: time 0, gamma 0 and the highest kind give an empty error.
    EXPECT_EQ(core.error_of("trvf", "Mask", fh::Map(args(clip)).set("time", 0.0).set("gamma", 0.0).set("kind", 5)), "");
}

TEST(MaskThreads, SeveralThreadsGiveTheBytesOfOne) {
    fh::Core one(1), many(8);
    // Each core gets its own pipeline, so the vector search also runs once with one thread and
    // once with eight.
    const MaskPipeline single(one), parallel(many);
    for (int kind = 0; kind <= 5; kind++) {
        const fh::Clip a = single.Mask(one, kind), b = parallel.Mask(many, kind);
        // The result vector has its full size before the threads start, so each writes its own
        // elements and nothing is reallocated.
        std::vector<fh::Frame> expected, got(kFrames);
        for (int n = 0; n < kFrames; n++) expected.push_back(a.frame(n));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++)
            threads.emplace_back([&, t] {
                // Thread 0 takes frames 0 and 4, the others one frame each, so requests to the
                // same filter overlap and may arrive out of order.
                for (int n = t; n < kFrames; n += 4) got[size_t(n)] = b.frame(n);
            });
        // Joining comes before the comparison, since got must not be read while a thread may still
        // write to it.
        for (std::thread &t : threads) t.join();
        for (int n = 0; n < kFrames; n++)
            for (int p = 0; p < 3; p++) EXPECT_TRUE(SamePlanes(expected[n], got[n], p)) << kind << " " << n << " " << p;
    }
}

} // namespace
