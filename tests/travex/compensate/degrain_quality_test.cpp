// The whole chain on a moving textured picture with noise: Degrain along
// the vectors Analyze finds must bring the output much closer to the clean
// picture than the noisy input.
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(DegrainQuality, MovingNoisyPictureGainsSeveralDecibels) {
    fh::Core core(4);
    ClipShape shape;
    shape.width = 160;
    shape.height = 128;
    shape.frames = 7;
    // The picture moves 2 right and 1 down per frame.
    const auto clean = [](int n, int p, int x, int y) { return PanningTexture(n, 2, 1, p, x, y); };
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

} // namespace
