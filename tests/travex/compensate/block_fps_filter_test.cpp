// BlockFPS through the host: frame-rate arithmetic, source frames passed
// through, the fallback where vectors cannot be used, compositing edges,
// static pictures, and the create refusals in their order.
#include "refusal_checks.hpp"
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Frame n is the constant n / 8: any average of frames n and n + 1 at t
// reads back as n / 8 + t / 2048 exactly.
float Level(int n, int, int, int) { return float(n) / 8; }

float Textured(int n, int p, int x, int y) { return SmoothTexture(x * 1.3 + 7 * n + p, y * 0.9 - 3 * n); }

// Whether every plane of a and b holds the same bytes.
bool SamePixels(const fh::Frame &a, const fh::Frame &b) {
    if (a.format().numPlanes != b.format().numPlanes) return false;
    for (int p = 0; p < a.format().numPlanes; p++) {
        if (a.width(p) != b.width(p) || a.height(p) != b.height(p)) return false;
        for (int y = 0; y < a.height(p); y++)
            if (std::memcmp(a.row<float>(p, y), b.row<float>(p, y), size_t(a.width(p)) * 4) != 0) return false;
    }
    return true;
}

struct BlockFpsFixture : testing::Test {
    fh::Core core{4};
    ClipShape shape;
    VectorFrameSpec vspec;

    // mvbw and mvfw with one vector (and validity) for every block of every frame.
    fh::Clip Vectors(bool backward, VectorStructure v, int validity = 1, int frames = -1) {
        VectorFrameSpec s = vspec;
        s.width = shape.width;
        s.height = shape.height;
        s.backward = backward;
        const std::vector<uint8_t> frame = UniformVectorFrame(HeaderOf(s), v, validity);
        return MakeVectorClip(core, std::vector<std::vector<uint8_t>>(size_t(frames < 0 ? shape.frames : frames), frame));
    }
    fh::Map Args(const fh::Clip &clip, const fh::Clip &super, VectorStructure bw = {}, VectorStructure fw = {},
                 int validity = 1) {
        return fh::Map().set("clip", clip).set("super", super).set("mvbw", Vectors(true, bw, validity))
            .set("mvfw", Vectors(false, fw, validity));
    }
    fh::Clip BlockFps(const fh::Map &args) { return core.clip("trvf", "BlockFPS", args); }
};

TEST_F(BlockFpsFixture, RatesGiveTheFrameCountsAndTimePositions) {
    shape.frames = 6;
    const struct {
        const char *name;
        int64_t fpsNum, fpsDen, num, den;
        int frames;
        int64_t outNum, outDen;
        std::vector<std::pair<int, int>> positions;  // (left frame, t) of output frames 0, 1, ...
    } cases[] = {
        {"twice the rate (num 0)", 25, 1, 0, 1, 11, 50, 1, {{0, 0}, {0, 128}, {1, 0}, {1, 128}, {2, 0}}},
        {"five halves", 2, 1, 5, 1, 13, 5, 1, {{0, 0}, {0, 102}, {0, 205}, {1, 51}, {1, 154}, {2, 0}, {2, 102}}},
        {"24000/1001 to 60000/1001", 24000, 1001, 60000, 1001, 13, 60000, 1001,
         {{0, 0}, {0, 102}, {0, 205}, {1, 51}, {1, 154}, {2, 0}}},
        {"to 5/2 from 10 fps", 10, 1, 5, 2, 2, 5, 2, {{0, 0}, {4, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fh::Frame> frames;
        const fh::Clip levels = MakeFloatClip(core, shape, Level);
        for (int n = 0; n < shape.frames; n++) frames.push_back(levels.frame(n));
        const fh::Clip clip = core.clip_from_frames(frames, c.fpsNum, c.fpsDen);
        const fh::Clip out =
            BlockFps(Args(clip, MakeSuper(core, clip)).set("num", c.num).set("den", c.den).set("mode", 0));
        ASSERT_EQ(out.num_frames(), c.frames);
        EXPECT_EQ(out.info().fpsNum, c.outNum);
        EXPECT_EQ(out.info().fpsDen, c.outDen);
        for (size_t n = 0; n < c.positions.size(); n++) {
            const auto [left, t] = c.positions[n];
            const fh::Frame f = out.frame(int(n));
            for (int p = 0; p < 3; p++)
                EXPECT_EQ(f.at<float>(p, 5, 7), float(left) / 8 + float(t) / 2048) << "frame " << n << " plane " << p;
            if (t == 0) {
                EXPECT_TRUE(SamePixels(f, clip.frame(left))) << "frame " << n;
            }
        }
    }
}

TEST_F(BlockFpsFixture, SourcePositionsAreTheSourceFramesInEveryMode) {
    const fh::Clip clip = MakeFloatClip(core, shape, Textured);
    const fh::Clip super = MakeSuper(core, clip);
    for (int mode = 0; mode < 9; mode++) {
        const fh::Clip out = BlockFps(Args(clip, super, {3, -2, 10.0}, {-3, 2, 10.0}).set("num", 0).set("mode", mode));
        for (int n = 0; n < shape.frames; n++)
            EXPECT_TRUE(SamePixels(out.frame(2 * n), clip.frame(n))) << "mode " << mode << " frame " << n;
    }
}

float Ramp(int n, int p, int x, int y) { return float(1000 * n + 10 * p + x + 100 * y); }

// The earlier frame moves along t/256 of the forward vector, the later one
// along (256 - t)/256 of the backward vector, both rounded toward minus
// infinity; chroma positions are then halved toward zero.
TEST_F(BlockFpsFixture, PartialVectorsRoundDown) {
    shape.frames = 4;
    std::vector<fh::Frame> frames;
    const fh::Clip ramp = MakeFloatClip(core, shape, Ramp);
    for (int n = 0; n < shape.frames; n++) frames.push_back(ramp.frame(n));
    const fh::Clip clip = core.clip_from_frames(frames, 24000, 1001);
    const fh::Clip super = MakeSuper(core, clip);
    const auto floorPart = [](int v, int t) { return int(std::floor(v * t / 256.0)); };
    const struct {
        const char *name;
        VectorStructure fw, bw;
        int64_t num, den;
        int frame, left, t;
        int plane, x, y;
    } cases[] = {
        {"forward (-3, 5) at t 128", {-3, 5, 0}, {0, 0, 0}, 0, 1, 3, 1, 128, 0, 20, 20},
        {"backward (-3, 5) at t 128", {0, 0, 0}, {-3, 5, 0}, 0, 1, 3, 1, 128, 0, 20, 20},
        {"both at t 102", {7, -9, 0}, {-5, 3, 0}, 60000, 1001, 1, 0, 102, 0, 29, 14},
        {"chroma of a position left of the picture", {-6, 0, 0}, {0, 0, 0}, 0, 1, 3, 1, 128, 1, 2, 2},
    };
    for (const auto &c : cases) {
        const fh::Frame out =
            BlockFps(Args(clip, super, c.bw, c.fw).set("num", c.num).set("den", c.den).set("mode", 0)).frame(c.frame);
        const int s = c.plane ? 2 : 1;
        // Position of the sample's block in the plane, then the moved block.
        const int bx = c.x / (8 / s) * (8 / s), by = c.y / (8 / s) * (8 / s);
        const auto moved = [&](int base, int v, int t) {
            const int luma = base * s + floorPart(v, t);
            return luma / s - base;  // truncating, as the filter divides
        };
        const auto sample = [&](int n, int dx, int dy) {
            return double(Ramp(n, c.plane, std::max(0, c.x + dx), std::max(0, c.y + dy)));
        };
        const double F = sample(c.left, moved(bx, c.fw.x, c.t), moved(by, c.fw.y, c.t));
        const double B = sample(c.left + 1, moved(bx, c.bw.x, 256 - c.t), moved(by, c.bw.y, 256 - c.t));
        EXPECT_EQ(out.at<float>(c.plane, c.x, c.y), float((B * c.t + F * (256 - c.t)) / 256)) << c.name;
    }
}

// Where a block moves right faster than its right neighbour, the occlusion
// masks mark the cells between them: the earlier frame's run grows with t,
// the later frame's with 256 - t, and mode 5 shows their product.
TEST_F(BlockFpsFixture, OcclusionMaskMarksWhereBlocksPart) {
    std::vector<fh::Frame> frames;
    const fh::Clip levels = MakeFloatClip(core, shape, Level);
    for (int n = 0; n < shape.frames; n++) frames.push_back(levels.frame(n));
    const fh::Clip clip = core.clip_from_frames(frames, 24000, 1001);
    const fh::Clip super = MakeSuper(core, clip);
    VectorFrameSpec s = vspec;
    s.width = shape.width;
    s.height = shape.height;
    // Columns 0 .. 3 of the 8 x 6 blocks move 16 pixels right, the others stay.
    std::vector<VectorStructure> split;
    for (int by = 0; by < 6; by++)
        for (int bx = 0; bx < 8; bx++) split.push_back({bx < 4 ? 16 : 0, 0, 0.0});
    const auto clipOf = [&](bool backward) {
        s.backward = backward;
        return MakeVectorClip(core, std::vector<std::vector<uint8_t>>(size_t(shape.frames), BuildVectorFrame(HeaderOf(s), split)));
    };
    // Output frame 1 of 24000/1001 to 60000/1001 lies at t 102: both masks
    // mark block columns 3 and 4 in full.
    const fh::Frame out = BlockFps(fh::Map().set("clip", clip).set("super", super).set("mvbw", clipOf(true))
                                       .set("mvfw", clipOf(false)).set("num", 60000).set("den", 1001).set("mode", 5))
                              .frame(1);
    EXPECT_EQ(out.at<float>(0, 32, 20), 1.0f);
    EXPECT_EQ(out.at<float>(1, 16, 10), 1.0f);
    EXPECT_GT(out.at<float>(0, 25, 20), 0.5f);
    for (int x : {0, 12, 44, 63}) EXPECT_EQ(out.at<float>(0, x, 20), 0.0f) << x;
}

// A picture that does not move comes back as it is from the modes that
// average pictures; the masked modes weigh a clear mask 255/256, and the
// mask modes show the (clear) mask.
TEST_F(BlockFpsFixture, StaticPictureAtEveryMode) {
    shape.width = 100;
    shape.height = 44;
    const fh::Clip clip = MakeFloatClip(core, shape, [](int, int p, int x, int y) { return Textured(0, p, x, y); });
    const fh::Clip super = MakeSuper(core, clip);
    // Averages, masked (255/256), masked or static ((255/256)²), mask.
    const auto expected = [](int mode, float x) {
        const int kind = mode < 3 ? 0 : (mode - 3) % 3 + 1;
        const double scale[] = {1.0, 255.0 / 256, 65025.0 / 65536, 0.0};
        return float(scale[kind] * x);
    };
    const struct {
        int overlap, coveredWidth, coveredHeight;
    } grids[] = {{0, 96, 40}, {4, 100, 44}};
    for (const auto [overlap, wc, hc] : grids) {
        vspec.overlap = overlap;
        for (int mode = 0; mode < 9; mode++) {
            const fh::Frame out = BlockFps(Args(clip, super).set("num", 0).set("mode", mode)).frame(3);
            const fh::Frame src = clip.frame(1);
            for (int p = 0; p < 3; p++) {
                const int s = p ? 1 : 0;
                for (int y = 0; y < out.height(p); y++)
                    for (int x = 0; x < out.width(p); x++) {
                        const float v = src.at<float>(p, x, y);
                        const bool edge = x >= wc >> s || y >= hc >> s;
                        const float want = edge ? v : expected(mode, v);
                        // Overlapping windows add up to one within double rounding.
                        ASSERT_NEAR(out.at<float>(p, x, y), want, overlap ? 2e-7 : 0.0)
                            << "overlap " << overlap << " mode " << mode << " plane " << p << " at " << x << "," << y;
                    }
            }
        }
    }
}

// Edges no block covers are the static cross-fade; the mask mode makes the
// covered part black in a still scene, which shows where the blocks end.
TEST_F(BlockFpsFixture, UncoveredEdgesAreTheStaticCrossFade) {
    shape.width = 100;
    shape.height = 44;
    const fh::Clip clip = MakeFloatClip(core, shape, Level);
    const fh::Clip super = MakeSuper(core, clip);
    vspec.blockSize = 16;
    for (int overlap : {0, 8}) {
        vspec.overlap = overlap;
        const int wc = 96, hc = overlap ? 40 : 32;
        const fh::Frame out = BlockFps(Args(clip, super).set("num", 0).set("mode", 5)).frame(5);
        for (int p = 0; p < 3; p++) {
            const int s = p ? 1 : 0;
            EXPECT_EQ(out.at<float>(p, (wc - 1) >> s, 3 >> s), 0.0f) << "covered, plane " << p;
            EXPECT_EQ(out.at<float>(p, wc >> s, 3 >> s), 2.0f / 8 + 128.0f / 2048) << "right, plane " << p;
            EXPECT_EQ(out.at<float>(p, 3 >> s, hc >> s), 2.0f / 8 + 128.0f / 2048) << "bottom, plane " << p;
        }
    }
}

TEST_F(BlockFpsFixture, UnusableVectorsFallBackToTheSourceFrames) {
    const fh::Clip clip = MakeFloatClip(core, shape, Textured);
    const fh::Clip super = MakeSuper(core, clip);
    // Output frame 3 at twice the rate: half-way between frames 1 and 2.
    const fh::Frame left = clip.frame(1), right = clip.frame(2);
    const auto crossFade = [&](int p, int x, int y) {
        return std::fma(128.0f, left.at<float>(p, x, y), 128.0f * right.at<float>(p, x, y)) * (1.0f / 256);
    };
    const struct {
        const char *name;
        VectorStructure v;
        int validity;
        double thscd1, thscd2;
        bool interpolated;
    } cases[] = {
        {"vectors never searched", {0, 0, 0.0}, 0, 400, 130, false},
        {"every block above thscd1", {0, 0, 401.0}, 1, 400, 130, false},
        {"blocks at thscd1 are no scene change", {0, 0, 400.0}, 1, 400, 130, true},
        {"a lower thscd1", {0, 0, 100.0}, 1, 99, 130, false},
        {"a higher thscd2", {0, 0, 401.0}, 1, 400, 256, true},
    };
    for (const auto &c : cases)
        for (int blend : {1, 0}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blend " << blend);
            const fh::Frame out = BlockFps(Args(clip, super, c.v, c.v, c.validity).set("num", 0).set("blend", blend)
                                               .set("mode", 1).set("thscd1", c.thscd1).set("thscd2", c.thscd2))
                                      .frame(3);
            if (!c.interpolated && !blend) {
                EXPECT_TRUE(SamePixels(out, left));
                continue;
            }
            // With zero vectors the median mode gives the cross-fade up to
            // its double arithmetic; the fallback is the single-precision
            // form exactly.
            for (int p = 0; p < 3; p++)
                for (auto [x, y] : {std::pair{0, 0}, std::pair{13, 9}, std::pair{31, 23}}) {
                    if (c.interpolated)
                        EXPECT_NEAR(out.at<float>(p, x, y), crossFade(p, x, y), 1e-6) << p;
                    else
                        EXPECT_EQ(out.at<float>(p, x, y), crossFade(p, x, y)) << p;
                }
        }
}

// With delta 2 the right frame of the last pairs lies past the clip: those
// frames fade toward the last frame.  Fixed-reference vectors can put it
// before the first frame.
TEST_F(BlockFpsFixture, PairsReachingPastTheClipFallBack) {
    const fh::Clip clip = MakeFloatClip(core, shape, Level);
    const fh::Clip super = MakeSuper(core, clip);
    const struct {
        const char *name;
        int delta;
        int frame;
        float expected;
    } cases[] = {
        // 2x, delta 2: output 7 is left 3 at t 128 / 2 = 64, right 5 -> 4.
        {"right past the end", 2, 7, std::fma(192.0f, 3.0f / 8, 64.0f * 4.0f / 8) / 256},
        // Output 5 is left 2 at t 64 toward 4, interpolated: 2/8 + 2·64/2048.
        {"right inside", 2, 5, 2.0f / 8 + 128.0f / 2048},
        {"fixed reference before the clip", -3, 1, std::fma(128.0f, 0.0f, 128.0f * 0.0f) / 256},
        {"fixed reference", -3, 5, std::fma(128.0f, 2.0f / 8, 128.0f * 0.0f) / 256},
    };
    for (const auto &c : cases) {
        vspec.delta = c.delta;
        const fh::Frame out = BlockFps(Args(clip, super).set("num", 0).set("mode", 0)).frame(c.frame);
        EXPECT_EQ(out.at<float>(0, 9, 9), c.expected) << c.name;
    }
}

TEST_F(BlockFpsFixture, LumaOnlySuperTakesChromaFromTheEarlierFrame) {
    const fh::Clip clip = MakeFloatClip(core, shape, Textured);
    const fh::Clip super = MakeSuper(core, clip, SuperArgs{.chroma = 0});
    for (int validity : {1, 0}) {
        const fh::Frame out = BlockFps(Args(clip, super, {}, {}, validity).set("num", 0)).frame(3);
        const fh::Frame left = clip.frame(1);
        for (int p = 1; p < 3; p++)
            for (int y = 0; y < out.height(p); y++)
                ASSERT_EQ(std::memcmp(out.row<float>(p, y), left.row<float>(p, y), size_t(out.width(p)) * 4), 0)
                    << "validity " << validity << " plane " << p << " row " << y;
    }
}

// Vectors from frame bytes can point anywhere: blocks are fetched from
// inside the padded picture all the same.
TEST_F(BlockFpsFixture, VectorsFarOutsideThePictureReadInsideIt) {
    const fh::Clip clip = MakeFloatClip(core, shape, Textured);
    const fh::Clip super = MakeSuper(core, clip);
    for (const VectorStructure v : {VectorStructure{1 << 30, -(1 << 30), 0.0}, VectorStructure{-5000, 7000, 0.0}})
        for (int mode : {0, 4, 7}) {
            const fh::Frame out = BlockFps(Args(clip, super, v, v).set("num", 0).set("mode", mode)).frame(5);
            for (int p = 0; p < 3; p++)
                for (int y = 0; y < out.height(p); y++)
                    for (int x = 0; x < out.width(p); x++)
                        ASSERT_TRUE(std::isfinite(out.at<float>(p, x, y))) << mode << " " << p;
        }
}

// ml 0 makes the SAD mask factor infinite; blocks with SAD 0 must not turn
// the picture into NaN.
TEST_F(BlockFpsFixture, ZeroMlGivesNoNaN) {
    const fh::Clip clip = MakeFloatClip(core, shape, Textured);
    const fh::Clip super = MakeSuper(core, clip);
    for (int mode : {3, 6, 7, 8}) {
        const fh::Frame out = BlockFps(Args(clip, super).set("num", 0).set("mode", mode).set("ml", 0.0)).frame(1);
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < out.height(p); y++)
                for (int x = 0; x < out.width(p); x++) ASSERT_FALSE(std::isnan(out.at<float>(p, x, y))) << mode;
    }
}

TEST_F(BlockFpsFixture, CreateRefusalsInOrder) {
    const fh::Clip clip = MakeFloatClip(core, shape, Textured);
    const fh::Clip super = MakeSuper(core, clip);
    const auto base = [&] { return Args(clip, super); };
    const fh::Clip gray8 = MakeVectorClip(core, std::vector<std::vector<uint8_t>>(5, std::vector<uint8_t>(400, 7)));
    VectorFrameSpec other = vspec;
    const auto vectors = [&](const VectorFrameSpec &s, bool backward, int frames = 5) {
        const VectorFrameSpec keep = vspec;
        vspec = s;
        fh::Clip v = Vectors(backward, {}, 1, frames);
        vspec = keep;
        return v;
    };
    other.delta = 2;
    const fh::Clip delta2 = vectors(other, true);
    other = vspec;
    other.overlap = 4;
    const fh::Clip overlap4 = vectors(other, true);
    other = vspec;
    other.pel = 2;
    const fh::Clip pel2bw = vectors(other, true), pel2fw = vectors(other, false);
    other = vspec;
    other.blockSize = 2;
    const fh::Clip blocks2bw = vectors(other, true), blocks2fw = vectors(other, false);
    const fh::Clip noRate = core.clip_from_frames({clip.frame(0), clip.frame(1), clip.frame(2), clip.frame(3), clip.frame(4)}, 0, 1);
    ClipShape wide = shape;
    wide.width = 80;
    const fh::Clip wideClip = MakeFloatClip(core, wide, Textured);
    const VSVideoFormat yuv8 = core.query_format(cfYUV, stInteger, 8, 1, 1);
    std::vector<fh::Frame> frames8;
    for (int n = 0; n < 5; n++) frames8.push_back(core.new_frame(yuv8, shape.width, shape.height));
    const fh::Clip clip8 = core.clip_from_frames(frames8);
    const std::string missing = "BlockFPS: required properties not found in first frame of super clip. Maybe clip "
                                "didn't come from trv.Super? Was the first frame trimmed away?";
    // Each row refused with its message, giving back every clip it took.
    ExpectRefusals(core, "BlockFPS", {
        {"mode 9", base().set("mode", 9).set("super", clip), "BlockFPS: mode must be between 0 and 8 (inclusive)."},
        {"mode -1", base().set("mode", -1), "BlockFPS: mode must be between 0 and 8 (inclusive)."},
        {"super frame 0 fails", base().set("super", FailingClip(core, super)).set("mvbw", gray8),
         "BlockFPS: failed to retrieve first frame from super clip. Error message: frame 0 of Failing: no frames here"},
        {"not a super clip", base().set("super", clip).set("mvbw", gray8), missing},
        {"mvbw not vectors", base().set("mvbw", gray8).set("mvfw", gray8), "BlockFPS: Invalid motion vector clip."},
        {"mvfw not vectors", base().set("mvfw", gray8), "BlockFPS: Invalid motion vector clip."},
        {"thscd1 too large", base().set("thscd1", 16320.5), "BlockFPS: thscd1 can be at most 16320.000000."},
        {"different deltas", base().set("mvbw", delta2).set("mvfw", Vectors(true, {})),
         "BlockFPS: mvbw and mvfw must be generated with the same delta."},
        {"mvbw forward", base().set("mvbw", Vectors(false, {})).set("mvfw", Vectors(true, {})),
         "BlockFPS: mvbw must be generated with isb=True."},
        {"mvfw backward", base().set("mvfw", Vectors(true, {})), "BlockFPS: mvfw must be generated with isb=False."},
        {"mvbw of another overlap", base().set("mvbw", overlap4).set("clip", noRate),
         "BlockFPS: mvbw's overlap size is incorrect."},
        {"no frame rate", base().set("clip", noRate).set("num", -1),
         "BlockFPS: The input clip must have a frame rate. Invoke AssumeFPS if necessary."},
        {"negative num", base().set("num", -50).set("clip", wideClip), "BlockFPS: num and den must not be negative."},
        {"negative den", base().set("den", -1), "BlockFPS: num and den must not be negative."},
        {"too many frames", base().set("num", int64_t(1) << 40).set("clip", wideClip),
         "BlockFPS: the requested frame rate gives too many frames."},
        {"clip of another size", base().set("clip", wideClip), "BlockFPS: wrong source or super clip frame size."},
        {"8-bit clip", base().set("clip", clip8),
         "BlockFPS: input clip must be single precision fp, with constant dimensions."},
        {"vectors of another pel", base().set("mvbw", pel2bw).set("mvfw", pel2fw),
         "BlockFPS: vectors were not searched on this super clip (pel, padding or subsampling differ)."},
        {"short vector clip", base().set("mvfw", vectors(vspec, false, 4)),
         "BlockFPS: vectors clip has fewer frames than clip."},
        {"2x2 blocks with subsampled chroma", base().set("mvbw", blocks2bw).set("mvfw", blocks2fw),
         "BlockFPS: block size 2x2 is not supported with subsampled chroma."},
    });
    EXPECT_EQ(core.error_of("trvf", "BlockFPS", base().set("mode", 8).set("ml", -1.0)), "");
}

} // namespace
