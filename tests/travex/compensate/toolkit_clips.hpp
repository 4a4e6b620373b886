// Small exact clips for driving the toolkit through the host.
#pragma once

#include "vector_frame_builder.hpp"

#include <framehost/host.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Sample value of (frame, plane, x, y).
using SampleFunction = std::function<float(int frame, int plane, int x, int y)>;

struct ClipShape {
    int width = 64, height = 48, frames = 5;
    int colorFamily = cfYUV;
    int ssw = 1, ssh = 1;
};

inline fh::Clip MakeFloatClip(const fh::Core &core, const ClipShape &s, const SampleFunction &f) {
    const VSVideoFormat format = core.query_format(s.colorFamily, stFloat, 32, s.ssw, s.ssh);
    std::vector<fh::Frame> frames;
    for (int n = 0; n < s.frames; n++) {
        fh::Frame fr = core.new_frame(format, s.width, s.height);
        for (int p = 0; p < format.numPlanes; p++)
            for (int y = 0; y < fr.height(p); y++) {
                float *row = fr.write_row<float>(p, y);
                for (int x = 0; x < fr.width(p); x++) row[x] = f(n, p, x, y);
            }
        frames.push_back(std::move(fr));
    }
    return core.clip_from_frames(frames);
}

// Smooth texture with detail at several scales, values within 0.1 .. 0.9.
inline float SmoothTexture(double x, double y) {
    return float(0.5 + 0.15 * std::sin(0.31 * x + 0.2 * y) + 0.1 * std::cos(0.17 * y - 0.05 * x) +
                 0.08 * std::sin(0.9 * x) * std::cos(0.7 * y) + 0.05 * std::sin(0.045 * x * y / 8));
}

// SmoothTexture panning (dx, dy) luma pixels per frame, at `time` in
// frames; chroma planes at half resolution, a little brighter per plane.
inline float PanningTexture(double time, double dx, double dy, int p, int x, int y) {
    const int s = p == 0 ? 1 : 2;
    return SmoothTexture(double(x * s) - dx * time, double(y * s) - dy * time) + 0.02f * p;
}

// A vector clip from whole frames given as bytes (all of one size).
inline fh::Clip MakeVectorClip(const fh::Core &core, const std::vector<std::vector<uint8_t>> &bytes) {
    const VSVideoFormat gray8 = core.query_format(cfGray, stInteger, 8);
    std::vector<fh::Frame> frames;
    for (const auto &b : bytes) {
        fh::Frame fr = core.new_frame(gray8, int(b.size()), 1);
        std::memcpy(fr.write_ptr(0), b.data(), b.size());
        frames.push_back(std::move(fr));
    }
    return core.clip_from_frames(frames);
}

struct SuperArgs {
    int pel = 1;
    int hpad = 8, vpad = 8;
    int chroma = 1;
    int sharp = 2;
};

inline fh::Clip MakeSuper(const fh::Core &core, const fh::Clip &clip, const SuperArgs &a = {}) {
    return core.clip("trvf", "Super",
                     fh::Map().set("clip", clip).set("pel", a.pel).set("hpad", a.hpad).set("vpad", a.vpad)
                         .set("chroma", a.chroma).set("sharp", a.sharp));
}

// A clip like `like` whose every frame request fails with a fixed text.
inline fh::Clip FailingClip(const fh::Core &core, const fh::Clip &like) {
    struct Failing {
        static const VSFrame *VS_CC get(int, int reason, void *, void **, VSFrameContext *ctx, VSCore *,
                                        const VSAPI *api) {
            if (reason == arInitial) api->setFilterError("no frames here", ctx);
            return nullptr;
        }
        static void VS_CC free(void *, VSCore *, const VSAPI *) {}
    };
    return fh::Clip::adopt(fh::api()->createVideoFilter2("Failing", &like.info(), Failing::get, Failing::free,
                                                         fmParallel, nullptr, 0, nullptr, core.get()));
}

// Mean squared difference of plane p over the whole plane.
inline double MeanSquaredError(const fh::Frame &a, const fh::Frame &b, int p) {
    double sum = 0;
    for (int y = 0; y < a.height(p); y++)
        for (int x = 0; x < a.width(p); x++) {
            const double d = double(a.at<float>(p, x, y)) - b.at<float>(p, x, y);
            sum += d * d;
        }
    return sum / (double(a.width(p)) * a.height(p));
}

// Peak signal-to-noise ratio of a mean squared error on the 0 .. 1 scale.
inline double Psnr(double mse) { return 10 * std::log10(1.0 / mse); }
