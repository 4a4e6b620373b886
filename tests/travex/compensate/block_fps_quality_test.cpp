// BlockFPS on a moving textured picture at twice the rate, with the vectors
// Analyze finds: every mode's in-between frames against the true half-way
// picture.  The table of PSNRs is printed, next to the plain cross-fade.
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Mean squared difference of plane p between the average of a and b and t.
double FadeError(const fh::Frame &a, const fh::Frame &b, const fh::Frame &t, int p) {
    double sum = 0;
    for (int y = 0; y < t.height(p); y++)
        for (int x = 0; x < t.width(p); x++) {
            const double d = (double(a.at<float>(p, x, y)) + b.at<float>(p, x, y)) / 2 - t.at<float>(p, x, y);
            sum += d * d;
        }
    return sum / (double(t.width(p)) * t.height(p));
}

TEST(BlockFpsQuality, InBetweenFramesAreCloseToTheTrueHalfWayPicture) {
    fh::Core core(4);
    ClipShape shape;
    shape.width = 160;
    shape.height = 128;
    shape.frames = 4;
    // The picture moves 3 right and 2 down per frame; time is in frames.
    // Half-way it has moved by (1.5, 1), which chroma positions (half of
    // the luma ones, truncated to 1/pel) reach exactly with pel 4.
    const fh::Clip clip =
        MakeFloatClip(core, shape, [](int n, int p, int x, int y) { return PanningTexture(n, 3, 2, p, x, y); });
    const fh::Clip truth =
        MakeFloatClip(core, shape, [](int n, int p, int x, int y) { return PanningTexture(n + 0.5, 3, 2, p, x, y); });
    const int pairs = shape.frames - 1;
    double fade[3] = {};
    for (int n = 0; n < pairs; n++)
        for (int p = 0; p < 3; p++)
            fade[p] += Psnr(FadeError(clip.frame(n), clip.frame(n + 1), truth.frame(n), p)) / pairs;

    std::printf("BlockFPS at 2x, texture moving (3, 2) px per frame, 160x128 4:2:0: PSNR of the in-between\n"
                "frames against the true half-way picture (dB, mean of %d frames)\n", pairs);
    std::printf("%-4s %-8s %-6s %8s %8s %8s\n", "pel", "overlap", "mode", "Y", "U", "V");
    std::printf("%-4s %-8s %-6s %8.2f %8.2f %8.2f\n", "-", "-", "fade", fade[0], fade[1], fade[2]);
    // The margin over the cross-fade each mode must reach; modes 5 and 8
    // show a mask, not a picture (black in a uniform pan for occlusion,
    // nearly so for SADs), and mode 1 keeps moving detail between the
    // unmoved samples, so it gains least.
    const double margin[9] = {15, 4, 15, 15, 15, -99, 15, 15, -99};
    for (int pel : {2, 4})
        for (int overlap : {0, 4}) {
            const fh::Clip super = MakeSuper(core, clip, SuperArgs{.pel = pel});
            const fh::Map analyze = fh::Map().set("super", super).set("overlap", overlap);
            ASSERT_EQ(core.error_of("trvf", "Analyze", analyze), "");
            const fh::Clip mvbw = core.clip("trvf", "Analyze", fh::Map(analyze).set("isb", 1));
            const fh::Clip mvfw = core.clip("trvf", "Analyze", fh::Map(analyze).set("isb", 0));
            for (int mode = 0; mode < 9; mode++) {
                const fh::Clip out = core.clip("trvf", "BlockFPS",
                                               fh::Map().set("clip", clip).set("super", super).set("mvbw", mvbw)
                                                   .set("mvfw", mvfw).set("num", 0).set("mode", mode));
                double psnr[3] = {};
                for (int n = 0; n < pairs; n++) {
                    const fh::Frame f = out.frame(2 * n + 1), t = truth.frame(n);
                    for (int p = 0; p < 3; p++) psnr[p] += Psnr(MeanSquaredError(f, t, p)) / pairs;
                }
                std::printf("%-4d %-8d %-6d %8.2f %8.2f %8.2f\n", pel, overlap, mode, psnr[0], psnr[1], psnr[2]);
                // Chroma at pel 2 is held back by its positions, a quarter
                // pixel short of the half-way picture.
                for (int p = 0; p < (pel == 2 ? 1 : 3); p++)
                    EXPECT_GT(psnr[p], fade[p] + margin[mode])
                        << "pel " << pel << " overlap " << overlap << " mode " << mode << " plane " << p;
            }
        }
}

} // namespace
