/*
 * Checks trvf.Degrain against a small model of its temporal average, written out here in double
 * precision. Tests build clips of known samples and hand-made multi-vector clips with chosen SADs
 * and validity, run the filter, and compare the output with what the model gives for the same
 * references and weights. Because vectors carry their SADs with them, a test controls a
 * reference's weight directly, without any search. The fixture's shape and vector spec are shared
 * state that must be set before the clips and vectors of a test are built.
 */
#include "../../host/test_filters.hpp"
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kT = 400;  // default thsad on 8x8 blocks without chroma: no scaling

// Reference weight by the definition, for checking the filter's output.
double Weight(double t, double sad) { return sad < t ? 256 * (t - sad) * (t + sad) / (t * t + sad * sad) : 0; }

// The temporal average of one sample with normalised weights.
double Average(double source, const std::vector<double> &refs, std::vector<double> w) {
    // 256 for the source's own weight plus 1. With two references at the full 256 the sum is 769,
    // so each gets 65536 / 769 = 85.22 and the source keeps 85.56.
    double d = 257;
    for (double x : w) d += x;
    double ws = 256, a = 0;
    for (size_t k = 0; k < w.size(); k++) {
        w[k] = 256 * w[k] / d;
        // The source takes what the references leave, so the weights add up to 256 whatever the
        // rounding. With no usable reference it keeps all 256 and the result is the source itself.
        ws -= w[k];
        a += refs[k] * w[k];
    }
    return (source * ws + a) / 256;
}

// MultiVectors reads both shape and vspec when called, and overwrites the size, direction and
// distance in its copy of the spec. Block size, overlap and levels are what a test sets in vspec.
struct DegrainFixture : testing::Test {
    fh::Core core{4};
    ClipShape shape;
    VectorFrameSpec vspec;

    // mvmulti of the given radius; entry(n, j) gives the uniform vector
    // and validity of group entry j of frame n.
    fh::Clip MultiVectors(int radius, const std::function<std::pair<VectorStructure, int>(int, int)> &entry) {
        // Filled frame by frame and entry by entry, so entry j of frame n ends up at 2 * radius *
        // n + j. For radius 1, entry 0 is backward (frame n + 1) and entry 1 forward (frame n -
        // 1).
        std::vector<std::vector<uint8_t>> frames;
        for (int n = 0; n < shape.frames; n++)
            for (int j = 0; j < 2 * radius; j++) {
                const MultiVectorEntry e = MultiVectorEntryAt(radius, j);
                VectorFrameSpec s = vspec;
                s.width = shape.width;
                s.height = shape.height;
                s.backward = e.isBackward;
                s.delta = e.delta;
                const auto [v, validity] = entry(n, j);
                frames.push_back(UniformVectorFrame(HeaderOf(s), v, validity));
            }
        return MakeVectorClip(core, frames);
    }

    // args is a copy, so the same map can be passed for several calls.
    fh::Clip Degrain(const fh::Clip &clip, const fh::Clip &super, const fh::Clip &mv, fh::Map args = fh::Map()) {
        return core.clip("trvf", "Degrain", args.set("clip", clip).set("super", super).set("mvmulti", mv));
    }
};

// The first frame of every vector clip, read at creation, is asked for at
// once, so that their searches run side by side.
TEST_F(DegrainFixture, CreationAsksForEveryVectorClipsFirstFrameAtOnce) {
    const fh::Clip clip = MakeFloatClip(core, shape, [](int, int, int, int) { return 0.5f; });
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip vectors = MultiVectors(2, [](int, int) { return std::pair{VectorStructure{0, 0, 0}, 1}; });
    // Radius 2 means four vector entries per frame, hence four first frames that should be in
    // progress together. Fetching them one after another would never get above one.
    const auto gate = std::make_shared<fhtest::Gate>(4);
    // Only the vectors pass through the gate; requests for the picture or the super clip do not
    // count.
    const fh::Clip gated = gate->wrap(core, vectors);
    const fh::Clip degrained = Degrain(clip, super, gated);
    EXPECT_EQ(gate->max_active, 4);
    EXPECT_EQ(degrained.num_frames(), shape.frames);
}

// Constant frames 0.2, 0.5, 0.9, ...: the output of frame 1 shows the weights.
TEST_F(DegrainFixture, WeightsFollowTheSads) {
    // The steps to the two neighbours differ, 0.3 down and 0.4 up, so swapping the forward and
    // backward weights changes the result.
    const float values[] = {0.2f, 0.5f, 0.9f};
    shape.frames = 3;
    const fh::Clip clip = MakeFloatClip(core, shape, [&](int n, int, int, int) { return values[n]; });
    const fh::Clip super = MakeSuper(core, clip);
    const struct {
        const char *name;
        // At T/2 the raw weight is 256 * 200 * 600 / 200000 = 153.6. With 256 for the forward
        // reference the sum is 666.6, the final weights are 58.99, 98.31 and 98.70 for the source,
        // and frame 1 comes out as 0.477.
        double sadBackward, sadForward;
        int frame;
    } cases[] = {
        {"both SAD 0", 0, 0, 1},
        {"backward at T/2", kT / 2, 0, 1},
        {"backward at T", kT, 0, 1},
        {"both at T", kT, kT, 1},
        {"forward far above T", 0, 5 * kT, 1},
        {"frame 0: forward reference outside the clip", 0, 0, 0},
    };
    for (int overlap : {0, 4})
    for (const auto &c : cases) {
        vspec.overlap = overlap;
        const fh::Clip mv = MultiVectors(1, [&](int n, int j) {
            const bool backward = j == 0;
            // At the ends of the clip the entry without a reference is marked invalid, as an
            // Analyze clip would have no frame to point at.
            const int validity = (backward && n + 1 < 3) || (!backward && n >= 1) ? 1 : 0;
            return std::pair{VectorStructure{0, 0, backward ? c.sadBackward : c.sadForward}, validity};
        });
        const fh::Frame out = Degrain(clip, super, mv).frame(c.frame);
        // Only references inside the clip are listed. Frame 0 has just 0.5 at full weight: the sum
        // is 513, the reference gets 127.75, the source 128.25, and the result is 0.3497.
        std::vector<double> refs, weights;
        if (c.frame + 1 < 3) refs.push_back(values[c.frame + 1]), weights.push_back(Weight(kT, c.sadBackward));
        if (c.frame >= 1) refs.push_back(values[c.frame - 1]), weights.push_back(Weight(kT, c.sadForward));
        const double expected = Average(values[c.frame], refs, weights);
        for (int p = 0; p < 3; p++)
            for (auto [x, y] : {std::pair{5, 7}, std::pair{0, 0}, std::pair{14, 9}})
                EXPECT_NEAR(out.at<float>(p, x >> (p ? 1 : 0), y >> (p ? 1 : 0)), expected, 1e-6)
                    << c.name << " overlap " << overlap << " plane " << p;
    }
    // Radius 1 with both SADs 0 keeps slightly more than a third of the source.
    EXPECT_NEAR(Average(1, {0, 0}, {256, 256}), 85.55 / 256, 1e-4);
}

// With overlap every covered sample gathers the terms of all its blocks
// exactly once, whatever the block size and overlap: constant frames and
// zero vectors give the temporal average at every sample, band edges
// included.
TEST_F(DegrainFixture, OverlappedBlocksCoverEverySampleOnce) {
    const float values[] = {0.2f, 0.5f, 0.9f};
    shape = {64, 72, 3};
    const fh::Clip clip = MakeFloatClip(core, shape, [&](int n, int, int, int) { return values[n]; });
    const fh::Clip super = MakeSuper(core, clip);
    // The neighbours average to 0.55, so the result is 0.533, clearly apart from the source's 0.5.
    // A sample that missed a block or counted one twice would therefore show.
    const double expected = Average(values[1], {values[2], values[0]}, {256, 256});
    const struct { int block, overlap; } cases[] = {{8, 4}, {8, 2}, {16, 8}, {16, 4}, {32, 16}, {32, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + "x" + std::to_string(c.block) + " overlap " + std::to_string(c.overlap));
        vspec.blockSize = c.block;
        vspec.overlap = c.overlap;
        vspec.levels = 1;
        const fh::Clip mv = MultiVectors(1, [](int, int) { return std::pair{VectorStructure{0, 0, 0}, 1}; });
        const fh::Frame out = Degrain(clip, super, mv).frame(1);
        // Samples right of and below the blocks' reach are the source's.
        const auto covered = [&](int size) {
            // Each further block adds one step to the reach. For 8x8 with overlap 2 the step is 6:
            // 2 + 62 / 6 * 6 = 62 of 64 columns and 2 + 70 / 6 * 6 = 68 of 72 rows are covered.
            const int step = c.block - c.overlap;
            return c.overlap + (size - c.overlap) / step * step;
        };
        int wrong = 0;
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < out.height(p); y++)
                for (int x = 0; x < out.width(p); x++) {
                    // Chroma positions are doubled to compare them with the reach, which is in
                    // luma samples.
                    const int s = p ? 2 : 1;
                    const bool inside = x * s < covered(shape.width) && y * s < covered(shape.height);
                    const double want = inside ? expected : values[1];
                    // All wrong samples are counted but only the first is printed, since one fault
                    // can spoil thousands; the increment runs only when the sample is off.
                    if (std::abs(out.at<float>(p, x, y) - want) > 1e-6 && wrong++ == 0)
                        ADD_FAILURE() << "plane " << p << " (" << x << ", " << y << ") is " << out.at<float>(p, x, y);
                }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(DegrainFixture, UnusableReferencesGiveExactlyTheSource) {
    // A fixed seed, so the picture is the same on each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    // The sizes here and in the index below are those of the default shape; changing the shape
    // means changing both.
    std::vector<float> noise(size_t(shape.frames) * 3 * 64 * 48);
    for (float &x : noise) x = u(rng);
    const fh::Clip clip = MakeFloatClip(core, shape, [&](int n, int p, int x, int y) {
        return noise[((size_t(n) * 3 + p) * 48 + y) * 64 + x];
    });
    const fh::Clip super = MakeSuper(core, clip);
    const struct {
        const char *name;
        int validity;
        double sad;
    } cases[] = {{"validity 0", 0, 0}, {"every block above thscd1", 1, 401}};
    for (const auto &c : cases) {
        // The vector is not zero and the picture is noise, so even a small share of a moved
        // reference would change samples. With validity 0 the SAD is a perfect 0, which must not
        // bring the reference back.
        const fh::Clip mv = MultiVectors(2, [&](int, int) { return std::pair{VectorStructure{3, -2, c.sad}, c.validity}; });
        // The limit step must leave an unchanged picture exactly as it is, so both routes are held
        // to an error of zero and not to a tolerance.
        for (fh::Map args : {fh::Map(), fh::Map().set("limit", std::vector<double>{0.001})}) {
            const fh::Frame out = Degrain(clip, super, mv, args).frame(2);
            const fh::Frame src = clip.frame(2);
            for (int p = 0; p < 3; p++) EXPECT_EQ(MeanSquaredError(out, src, p), 0.0) << c.name << " plane " << p;
        }
    }
}

TEST_F(DegrainFixture, LimitAndPlaneSelection) {
    const float values[] = {0.9f, 0.5f, 0.9f};
    shape.frames = 3;
    // The plane offset is the same in all frames, so the change from the source is equal in the
    // three planes and one value of full serves them all.
    const fh::Clip clip = MakeFloatClip(core, shape, [&](int n, int p, int, int) { return values[n] + 0.01f * p; });
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip lumaSuper = MakeSuper(core, clip, SuperArgs{.chroma = 0});
    const fh::Clip mv = MultiVectors(1, [&](int, int) { return std::pair{VectorStructure{0, 0, 0.0}, 1}; });
    // Both neighbours are 0.9, which gives 0.766, a change of 0.266. A limit of 0.05 cuts that,
    // and a limit of 10 has no effect. A single limit holds for every plane; a second one takes
    // over for chroma.
    const double full = Average(0.5, {0.9, 0.9}, {256, 256});
    const struct {
        const char *name;
        fh::Map args;
        bool luma;  // super clip without chroma
        double expected[3];  // change from the source per plane
    } cases[] = {
        {"limit for every plane", fh::Map().set("limit", std::vector<double>{0.05}), false, {0.05, 0.05, 0.05}},
        {"limit for luma only", fh::Map().set("limit", std::vector<double>{0.05, 10}), false,
         {0.05, full - 0.5, full - 0.5}},
        {"plane 0", fh::Map().set("plane", 0), false, {full - 0.5, 0, 0}},
        {"plane 1", fh::Map().set("plane", 1), false, {0, full - 0.5, 0}},
        {"plane 3", fh::Map().set("plane", 3), false, {0, full - 0.5, full - 0.5}},
        {"plane 3 without chroma in the super clip", fh::Map().set("plane", 3), true, {0, 0, 0}},
        {"plane 4 without chroma in the super clip", fh::Map(), true, {full - 0.5, 0, 0}},
    };
    // Chroma is filtered only if it is selected and the super clip has it. With plane 3 and a
    // luma-only super clip nothing is left to filter, and the source passes through without an
    // error.
    for (const auto &c : cases) {
        const fh::Frame out = Degrain(clip, c.luma ? lumaSuper : super, mv, c.args).frame(1);
        for (int p = 0; p < 3; p++)
            EXPECT_NEAR(out.at<float>(p, 3, 4) - (0.5f + 0.01f * p), c.expected[p], 2e-6) << c.name << " plane " << p;
    }
}

TEST_F(DegrainFixture, ThsadArraysPerPlaneAndDistance) {
    const float values[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const fh::Clip clip = MakeFloatClip(core, shape, [&](int n, int, int, int) { return values[n]; });
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip mv1 = MultiVectors(1, [&](int, int) { return std::pair{VectorStructure{0, 0, 150.0}, 1}; });
    const fh::Clip mv2 = MultiVectors(2, [&](int, int) { return std::pair{VectorStructure{0, 0, 150.0}, 1}; });
    const auto avg1 = [&](double t) { return Average(0.3, {0.4, 0.2}, {Weight(t, 150), Weight(t, 150)}); };
    // The references are listed as frames 3, 1, 4 and 0, so t1 belongs to the two at distance 1
    // and t2 to the two at distance 2; the weights must keep that order.
    const auto avg2 = [&](double t1, double t2) {
        return Average(0.3, {0.4, 0.2, 0.5, 0.1}, {Weight(t1, 150), Weight(t1, 150), Weight(t2, 150), Weight(t2, 150)});
    };
    const struct {
        const char *name;
        fh::Map args;
        int radius;
        double expected[3];
    } cases[] = {
        {"default", fh::Map(), 1, {avg1(400), avg1(400), avg1(400)}},
        {"[300]", fh::Map().set("thsad", std::vector<double>{300}), 1, {avg1(300), avg1(300), avg1(300)}},
        {"[300, 200]", fh::Map().set("thsad", std::vector<double>{300, 200}), 1, {avg1(300), avg1(200), avg1(200)}},
        {"[300, 200, 100]: the third element has no effect", fh::Map().set("thsad", std::vector<double>{300, 200, 100}),
         1, {avg1(300), avg1(200), avg1(200)}},
        {"thsad2 at distance 2", fh::Map().set("thsad", std::vector<double>{300}).set("thsad2", std::vector<double>{160}),
         2, {avg2(300, 160), avg2(300, 160), avg2(300, 160)}},
    };
    for (const auto &c : cases) {
        const fh::Frame out = Degrain(clip, super, c.radius == 1 ? mv1 : mv2, c.args).frame(2);
        for (int p = 0; p < 3; p++) EXPECT_NEAR(out.at<float>(p, 2, 2), c.expected[p], 1e-6) << c.name << " plane " << p;
    }
}

// Zero vectors with SAD 0 on a static picture with independent noise per
// frame: the noise power falls by (ws^2 + sum w^2) / 256^2.
TEST_F(DegrainFixture, NoisePowerOnAStaticClipFallsAsTheWeightsPredict) {
    shape.width = 128;
    shape.height = 96;
    shape.frames = 5;
    std::mt19937 rng(11);
    std::normal_distribution<float> gauss(0, 0.05f);
    std::vector<float> noise(size_t(shape.frames) * 128 * 96);
    for (float &x : noise) x = gauss(rng);
    // Does not depend on the frame number, so a zero vector is the true motion and the noise is
    // the only difference between frames.
    const auto clean = [](int x, int y) { return 0.5f + 0.2f * std::sin(x * 0.3f) * std::cos(y * 0.2f); };
    const fh::Clip noisy = MakeFloatClip(core, shape, [&](int n, int p, int x, int y) {
        return p == 0 ? clean(x, y) + noise[(size_t(n) * 96 + y) * 128 + x] : 0.5f;
    });
    const fh::Clip truth = MakeFloatClip(core, shape, [&](int, int p, int x, int y) { return p == 0 ? clean(x, y) : 0.5f; });
    const fh::Clip super = MakeSuper(core, noisy);
    for (int radius : {1, 2}) {
        const fh::Clip mv = MultiVectors(radius, [&](int, int) { return std::pair{VectorStructure{0, 0, 0.0}, 1}; });
        // With SAD 0 every reference has the full raw weight of 256. Radius 1 gives 85.22 per
        // reference and 85.56 for the source, a predicted ratio of 0.333; radius 2 gives 51.16 and
        // 51.36, a ratio of 0.200.
        const double d = 257 + 2 * radius * 256.0;
        const double w = 256 * 256 / d, ws = 256 - 2 * radius * w;
        const double predicted = (ws * ws + 2 * radius * w * w) / (256.0 * 256.0);
        // Measured on frame 2 of five, the one frame that has all four references at radius 2. The
        // noise actually drawn is the base, not its nominal power.
        const double before = MeanSquaredError(noisy.frame(2), truth.frame(2), 0);
        const double after = MeanSquaredError(Degrain(noisy, super, mv).frame(2), truth.frame(2), 0);
        // The 8 percent allow for chance in a finite number of samples.
        EXPECT_LT(after / before, predicted * 1.08) << "radius " << radius << " predicted " << predicted;
    }
}

// An entry whose own direction disagrees with its place in mvmulti points
// at a frame that was never requested: it must not be fetched, only left
// out.
TEST_F(DegrainFixture, EntriesPointingAtUnrequestedFramesAreLeftOut) {
    const float values[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const fh::Clip clip = MakeFloatClip(core, shape, [&](int n, int, int, int) { return values[n]; });
    const fh::Clip super = MakeSuper(core, clip);
    // Built by hand because MultiVectors always gives an entry the direction and distance that
    // belong to its place.
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < shape.frames; n++)
        for (int j = 0; j < 2; j++) {
            VectorFrameSpec s = vspec;
            s.backward = false;          // entry 0 should be backward
            s.delta = j == 0 ? 2 : 1;    // forward by 2: frame n - 2, never requested
            frames.push_back(UniformVectorFrame(HeaderOf(s), VectorStructure{0, 0, 0.0}));
        }
    // For frame 3 the entries point at frames 1 and 2. Only frame 2 is where a radius of 1
    // reaches, so 0.4 is averaged with 0.3 alone, which gives 0.3501; using frame 1 as well would
    // pull it lower.
    const fh::Frame out = Degrain(clip, super, MakeVectorClip(core, frames)).frame(3);
    EXPECT_NEAR(out.at<float>(0, 4, 4), Average(0.4, {0.3}, {256}), 1e-6);
}

struct CreateErrorCase {
    const char *name;
    // Run in the loop, not while the table is built, so a case makes its clips only when its turn
    // comes. The fixture is passed in for cases that need its shape or core.
    std::function<fh::Map(DegrainFixture &)> args;
    std::string message;
};

TEST_F(DegrainFixture, CreateErrors) {
    const fh::Clip clip = MakeFloatClip(core, shape, [](int, int, int, int) { return 0.5f; });
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip mv = MultiVectors(1, [](int, int) { return std::pair{VectorStructure{}, 1}; });
    // The wider picture gets its own super clip, so those two agree with each other and the
    // vectors are the ones that do not fit.
    ClipShape wide = shape;
    wide.width = 80;
    const fh::Clip other = MakeFloatClip(core, wide, [](int, int, int, int) { return 0.5f; });
    const fh::Clip otherSuper = MakeSuper(core, other);
    // Complete and valid as it stands; a case overrides just the arguments that should fail.
    const auto base = [&] { return fh::Map().set("clip", clip).set("super", super).set("mvmulti", mv); };
    const CreateErrorCase cases[] = {
        {"negative limit", [&](auto &) { return base().set("limit", std::vector<double>{1, -1}); },
         "Degrain: limit cannot be negative."},
        {"NaN limit", [&](auto &) { return base().set("limit", std::vector<double>{std::nan("")}); },
         "Degrain: limit cannot be negative."},
        {"plane 5", [&](auto &) { return base().set("plane", 5); }, "Degrain: plane must be between 0 and 4 (inclusive)."},
        {"plane -1", [&](auto &) { return base().set("plane", -1); }, "Degrain: plane must be between 0 and 4 (inclusive)."},
        {"super without properties", [&](auto &) { return base().set("super", clip); },
         "Degrain: required properties not found in first frame of super clip. Maybe clip didn't come from trvf.Super? "
         "Was the first frame trimmed away?"},
        {"radius 0", [&](auto &f) {
             // One vector frame per source frame, as a search without a radius gives, while radius
             // 1 already needs two.
             std::vector<std::vector<uint8_t>> frames;
             for (int n = 0; n < f.shape.frames; n++)
                 frames.push_back(UniformVectorFrame(HeaderOf(VectorFrameSpec{}), {}));
             return base().set("mvmulti", MakeVectorClip(f.core, frames)); },
         "Degrain: mvmulti must come from Analyze with a radius of at least 1."},
        {"not a vector clip", [&](auto &) { return base().set("mvmulti", MakeFloatClip(core, ClipShape{.frames = 10},
                                                                                      [](int, int, int, int) { return 0.f; })); },
         "Degrain: Invalid motion vector clip."},
        {"clip of another size", [&](auto &) { return base().set("clip", other).set("super", otherSuper); },
         "Degrain: wrong source or super clip frame size."},
    };
    for (const auto &c : cases) EXPECT_EQ(core.error_of("trvf", "Degrain", c.args(*this)), c.message) << c.name;
}

} // namespace
