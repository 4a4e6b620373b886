// The whole chain on a moving textured picture with noise: Degrain along
// the vectors Analyze finds must bring the output much closer to the clean
// picture than the noisy input.
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

double Psnr(double mse) { return 10 * std::log10(1.0 / mse); }

// Smooth texture with detail at several scales, values within 0.1 .. 0.9.
float Texture(double x, double y) {
    return float(0.5 + 0.15 * std::sin(0.31 * x + 0.2 * y) + 0.1 * std::cos(0.17 * y - 0.05 * x) +
                 0.08 * std::sin(0.9 * x) * std::cos(0.7 * y) + 0.05 * std::sin(0.045 * x * y / 8));
}

TEST(DegrainQuality, MovingNoisyPictureGainsSeveralDecibels) {
    fh::Core core(4);
    ClipShape shape;
    shape.width = 160;
    shape.height = 128;
    shape.frames = 7;
    // The picture moves 2 right and 1 down per frame.
    const auto clean = [](int n, int p, int x, int y) {
        const int s = p == 0 ? 1 : 2;
        return Texture(double(x * s - 2 * n), double(y * s - n)) + 0.02f * p;
    };
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss(0, 0.03f);
    std::vector<float> noise(size_t(shape.frames) * 3 * shape.width * shape.height);
    for (float &v : noise) v = gauss(rng);
    const fh::Clip truth = MakeFloatClip(core, shape, clean);
    const fh::Clip noisy = MakeFloatClip(core, shape, [&](int n, int p, int x, int y) {
        return clean(n, p, x, y) + noise[((size_t(n) * 3 + p) * shape.height + y) * shape.width + x];
    });
    const fh::Clip super = MakeSuper(core, noisy, SuperArgs{.pel = 2});
    // Noise of this strength gives SADs near 550 per 8x8 block between
    // matching blocks: thsad and thscd1 are raised above that, as a user
    // would for such a source.
    for (int overlap : {0, 4}) {
        fh::Map analyze = fh::Map().set("super", super).set("radius", 2).set("overlap", overlap);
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
                EXPECT_GT(after - before, 5.0) << "overlap " << overlap << " frame " << n << " plane " << p
                                               << ": " << before << " dB -> " << after << " dB";
            }
        }
    }
}

} // namespace
