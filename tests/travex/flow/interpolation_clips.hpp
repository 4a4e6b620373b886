// Clips for the interpolating filters: a textured picture moving by known
// amounts per frame (so the true picture at any time between two frames is
// known) and vector clips made by Analyze or written by hand; refusal
// checks come with them.
#pragma once

#include "../compensate/refusal_checks.hpp"
#include "../compensate/toolkit_clips.hpp"

#include <framehost/host.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

// The picture at time `position` (in frames) of a clip that moves (vx, vy)
// pixels per frame.  A chroma sample of 4:2:0 sits at the centre of its two
// by two luma pixels and shows the texture at half the detail.
inline float MovingSample(double position, int p, int x, int y, double vx = 4, double vy = 2) {
    if (p == 0) return SmoothTexture(x - position * vx, y - position * vy);
    const double X = 2 * x + 0.5 - position * vx, Y = 2 * y + 0.5 - position * vy;
    return SmoothTexture(X / 2, Y / 2) + 0.02f * p;
}

inline fh::Clip MovingClip(const fh::Core &core, const ClipShape &shape, double vx = 4, double vy = 2) {
    return MakeFloatClip(core, shape, [=](int n, int p, int x, int y) { return MovingSample(n, p, x, y, vx, vy); });
}

// PSNR (samples 0 … 1) of plane p inside a border of `margin` luma pixels.
inline double InteriorPsnr(const fh::Frame &out, int p, const std::function<float(int, int)> &truth, int margin) {
    const int m = p == 0 ? margin : margin / 2;
    double sum = 0;
    int64_t count = 0;
    for (int y = m; y < out.height(p) - m; y++)
        for (int x = m; x < out.width(p) - m; x++) {
            const double d = double(out.at<float>(p, x, y)) - truth(x, y);
            sum += d * d;
            count++;
        }
    return sum == 0 ? 200.0 : 10 * std::log10(double(count) / sum);
}

inline bool SameBytes(const fh::Frame &a, const fh::Frame &b) {
    if (a.format().numPlanes != b.format().numPlanes) return false;
    for (int p = 0; p < a.format().numPlanes; p++)
        for (int y = 0; y < a.height(p); y++)
            if (std::memcmp(a.read_ptr(p) + y * a.stride(p), b.read_ptr(p) + y * b.stride(p), size_t(a.width(p)) * 4))
                return false;
    return true;
}

// Backward and forward vectors of a clip as Analyze finds them.
struct VectorPair {
    fh::Clip super, mvbw, mvfw;
};

inline VectorPair SearchedPair(const fh::Core &core, const fh::Clip &clip, int pel = 2, int delta = 1,
                               int overlap = 0) {
    VectorPair v;
    v.super = MakeSuper(core, clip, SuperArgs{.pel = pel});
    const auto analyze = [&](bool isb) {
        return core.clip("trvf", "Analyze", fh::Map().set("super", v.super).set("isb", int(isb)).set("delta", delta)
                                                 .set("overlap", overlap));
    };
    v.mvbw = analyze(true);
    v.mvfw = analyze(false);
    return v;
}

// Vector clips written by hand: every block of every frame gets vector v;
// validity(n) of frame n (1: searched).
inline fh::Clip UniformVectors(const fh::Core &core, const ClipShape &shape, VectorFrameSpec spec, VectorStructure v,
                               const std::function<int(int)> &validity = [](int) { return 1; }) {
    spec.width = shape.width;
    spec.height = shape.height;
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < shape.frames; n++) frames.push_back(UniformVectorFrame(HeaderOf(spec), v, validity(n)));
    return MakeVectorClip(core, frames);
}

