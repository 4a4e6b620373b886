// The whole chain on a moving textured picture with noise: Degrain along
// the vectors Analyze finds must bring the output much closer to the clean
// picture than the noisy input.
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A textured picture moving 2 right and 1 down per frame, with and without
// Gaussian noise.
struct NoisyMovingPicture {
    fh::Clip truth, noisy;
    NoisyMovingPicture(const fh::Core &core, const ClipShape &shape) {
        const auto clean = [](int n, int p, int x, int y) { return PanningTexture(n, 2, 1, p, x, y); };
        std::mt19937 rng(5);
        std::normal_distribution<float> gauss(0, 0.03f);
        std::vector<float> noise(size_t(shape.frames) * 3 * shape.width * shape.height);
        for (float &v : noise) v = gauss(rng);
        truth = MakeFloatClip(core, shape, clean);
        noisy = MakeFloatClip(core, shape, [&](int n, int p, int x, int y) {
            return clean(n, p, x, y) + noise[((size_t(n) * 3 + p) * shape.height + y) * shape.width + x];
        });
    }
    // Mean PSNR gain of frames 2 .. 4, plane p.
    double Gain(const fh::Clip &out, int p) const {
        double sum = 0;
        for (int n : {2, 3, 4}) {
            const fh::Frame t = truth.frame(n);
            sum += Psnr(MeanSquaredError(out.frame(n), t, p)) - Psnr(MeanSquaredError(noisy.frame(n), t, p));
        }
        return sum / 3;
    }
};

constexpr ClipShape kShape{.width = 160, .height = 128, .frames = 7};

TEST(DegrainQuality, MovingNoisyPictureGainsSeveralDecibels) {
    fh::Core core(4);
    const ClipShape shape = kShape;
    const NoisyMovingPicture picture(core, shape);
    const fh::Clip &truth = picture.truth, &noisy = picture.noisy;
    const fh::Clip super = MakeSuper(core, noisy, SuperArgs{.pel = 2});
    // Noise of this strength gives SADs near 550 per 8x8 block between
    // matching blocks: thsad and thscd1 are raised above that, as a user
    // would for such a source.
    // Divided blocks take their parents' vectors (or medians of them), so
    // they denoise as well.
    const struct { int overlap, divide; } searches[] = {{0, 0}, {4, 0}, {0, 1}, {4, 2}};
    for (const auto [overlap, divide] : searches) {
        fh::Map analyze =
            fh::Map().set("super", super).set("radius", 2).set("overlap", overlap).set("divide", divide);
        const std::string error = core.error_of("trvf", "Analyze", analyze);
        if (error.find("not available") != std::string::npos) GTEST_SKIP() << error;
        ASSERT_EQ(error, "");
        const fh::Clip mv = core.clip("trvf", "Analyze", analyze);
        const fh::Clip out = core.clip("trvf", "Degrain",
                                       fh::Map().set("clip", noisy).set("super", super).set("mvmulti", mv)
                                           .set("thsad", std::vector<double>{1200}).set("thscd1", 2000.0));
        for (int n : {2, 3, 4}) {
            const fh::Frame t = truth.frame(n);
            for (int p = 0; p < 3; p++) {
                const double before = Psnr(MeanSquaredError(noisy.frame(n), t, p));
                const double after = Psnr(MeanSquaredError(out.frame(n), t, p));
                EXPECT_GT(after - before, 5.0) << "overlap " << overlap << " divide " << divide << " frame " << n << " plane " << p
                                               << ": " << before << " dB -> " << after << " dB";
            }
        }
    }
}

// Recalculated 8x8 vectors (with and without overlap) from a 16x16 search
// denoise at least as well as the 16x16 vectors themselves.
TEST(DegrainQuality, RecalculatedVectorsDenoiseAtLeastAsWell) {
    fh::Core core(4);
    const NoisyMovingPicture picture(core, kShape);
    const fh::Clip super = MakeSuper(core, picture.noisy, SuperArgs{.pel = 2});
    const fh::Clip coarse =
        core.clip("trvf", "Analyze", fh::Map().set("super", super).set("radius", 2).set("blksize", 16));
    auto degrain = [&](const fh::Clip &mv) {
        return core.clip("trvf", "Degrain", fh::Map().set("clip", picture.noisy).set("super", super).set("mvmulti", mv)
                                                .set("thsad", std::vector<double>{1200}).set("thscd1", 2000.0));
    };
    const fh::Clip before = degrain(coarse);
    for (const int overlap : {0, 4}) {
        const fh::Clip refined = core.clip("trvf", "Recalculate", fh::Map().set("super", super).set("vectors", coarse)
                                                                      .set("blksize", 8).set("overlap", overlap));
        const fh::Clip after = degrain(refined);
        for (int p = 0; p < 3; p++) {
            const double from = picture.Gain(before, p), to = picture.Gain(after, p);
            EXPECT_GE(to, from) << "overlap " << overlap << " plane " << p << ": " << from << " dB -> " << to << " dB";
            EXPECT_GT(to, 5.0) << "overlap " << overlap << " plane " << p;
        }
    }
}

} // namespace
