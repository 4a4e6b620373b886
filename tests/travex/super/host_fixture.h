// Driving the toolkit through framehost: a core per test, clips of exact
// content, and the "trvf" functions.  Skips when the host library does not
// provide its API table yet.
#pragma once

#include "framehost/host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Gives each test a fresh core and builds the clips it feeds to the toolkit. SetUp must get past
// its checks before anything uses core(), because core_ is null until then; a skip or a fatal
// failure there keeps the test body from running. Generated renders its frames in memory up front
// and Random builds on it, while Undescribed makes a node that carries only its video info. Super
// and SuperError then pass the arguments to the function under test.
class ToolkitHostTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!getVapourSynthAPI(VAPOURSYNTH_API_VERSION)) GTEST_SKIP() << "the host library provides no API table";
        core_ = std::make_unique<fh::Core>(2);
        ASSERT_NE(core_->plugin("trvf"), nullptr) << "the toolkit was not autoloaded";
    }

    fh::Core &core() { return *core_; }

    // ssw and ssh are log2 subsampling factors, so 1, 1 means chroma halved in both directions.
    // The core argument is passed as null, which lets this stay static.
    static uint32_t FormatId(int family, int sampleType, int bits, int ssw, int ssh) {
        return fh::api()->queryVideoFormatID(family, sampleType, bits, ssw, ssh, nullptr);
    }
    static uint32_t YUV420PS() { return FormatId(cfYUV, stFloat, 32, 1, 1); }

    fh::Clip Blank(uint32_t format, int width, int height, int length = 2) {
        return core().clip("std", "BlankClip",
                           fh::Map().set("format", int64_t(format)).set("width", width).set("height", height).set(
                               "length", length));
    }

    // Frames whose samples are value(plane, x, y, n).
    fh::Clip Generated(int family, int ssw, int ssh, int width, int height, int frames,
                       const std::function<float(int, int, int, int)> &value) {
        // All samples are computed here, before the clip exists, in the order frame, plane, row,
        // x. A stateful value function such as the one in Random depends on that order to be
        // repeatable. Here x and y count samples of plane p, so they cover a smaller range on
        // subsampled planes.
        const VSVideoFormat format = core().query_format(family, stFloat, 32, ssw, ssh);
        std::vector<fh::Frame> list;
        for (int n = 0; n < frames; n++) {
            fh::Frame f = core().new_frame(format, width, height);
            for (int p = 0; p < format.numPlanes; p++)
                for (int y = 0; y < f.height(p); y++) {
                    float *row = f.write_row<float>(p, y);
                    for (int x = 0; x < f.width(p); x++) row[x] = value(p, x, y, n);
                }
            list.push_back(std::move(f));
        }
        return core().clip_from_frames(list);
    }

    fh::Clip Random(int family, int ssw, int ssh, int width, int height, int frames, unsigned seed = 7) {
        // std::function copies its callable, so the engine is shared by pointer and every copy
        // advances the same sequence. The same seed and dimensions give the same clip.
        auto rng = std::make_shared<std::mt19937>(seed);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        return Generated(family, ssw, ssh, width, height, frames,
                         [rng, dist](int, int, int, int) mutable { return dist(*rng); });
    }

    // A clip whose frames are never asked for: variable format (format id 0)
    // or variable size (width and height 0).
    fh::Clip Undescribed(uint32_t format, int width, int height) {
        struct NoFrames {
            static const VSFrame *VS_CC get(int, int, void *, void **, VSFrameContext *, VSCore *, const VSAPI *) {
                return nullptr;
            }
            static void VS_CC free(void *, VSCore *, const VSAPI *) {}
        };
        // Zero initialization leaves the format undefined, which is how the host marks a variable
        // format, so id 0 skips the lookup below.
        VSVideoInfo vi{};
        if (format) fh::api()->getVideoFormatByID(&vi.format, format, core().get());
        vi.width = width;
        vi.height = height;
        vi.fpsNum = 25;
        vi.fpsDen = 1;
        vi.numFrames = 2;
        // The instance data is null, so the free callback has nothing to release, and no source
        // nodes are declared as dependencies.
        return fh::Clip::adopt(fh::api()->createVideoFilter2("Undescribed", &vi, NoFrames::get, NoFrames::free,
                                                             fmParallel, nullptr, 0, nullptr, core().get()));
    }

    fh::Clip Super(const fh::Map &args) { return core().clip("trvf", "Super", args); }
    std::string SuperError(const fh::Map &args) { return core().error_of("trvf", "Super", args); }

private:
    std::unique_ptr<fh::Core> core_;
};
