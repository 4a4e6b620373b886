// Clips and measures shared by the Flow and FlowBlur tests: textured
// pictures moving by known amounts, vectors from Analyze and PSNR over the
// interior.
#pragma once

#include "../compensate/toolkit_clips.hpp"

#include <framehost/host.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Frame n shows the texture moved by n·(vx, vy) pixels (chroma of 4:2:0 at
// half resolution, so its picture moves by half as many chroma samples).
inline SampleFunction MovingTexture(double vx, double vy) {
    return [=](int n, int p, int x, int y) {
        const double s = p == 0 ? 1.0 : 2.0;
        return SmoothTexture(s * x - n * vx + 300 * p, s * y - n * vy);
    };
}

inline fh::Clip AnalyzeVectors(const fh::Core &core, const fh::Clip &super, bool backward, int delta = 1) {
    return core.clip("trvf", "Analyze",
                     fh::Map().set("super", super).set("isb", int(backward)).set("delta", delta).set("blksize", 8));
}

// PSNR (samples on the 0..1 scale) of plane p over the samples at least
// `margin` from every edge.
inline double InteriorPsnr(const fh::Frame &a, const fh::Frame &b, int p, int margin) {
    double sum = 0;
    int64_t count = 0;
    for (int y = margin; y < a.height(p) - margin; y++)
        for (int x = margin; x < a.width(p) - margin; x++) {
            const double d = double(a.at<float>(p, x, y)) - b.at<float>(p, x, y);
            sum += d * d;
            count++;
        }
    return sum == 0 ? 1000.0 : 10 * std::log10(double(count) / sum);
}

inline bool SameBytes(const fh::Frame &a, const fh::Frame &b) {
    for (int p = 0; p < a.format().numPlanes; p++)
        for (int y = 0; y < a.height(p); y++)
            if (std::memcmp(a.row<uint8_t>(p, y), b.row<uint8_t>(p, y), size_t(a.width(p)) * 4) != 0)
                return false;
    return true;
}

// A clip of the shape with 8-bit samples, for the format refusals.
inline fh::Clip IntegerClip(const fh::Core &core, const ClipShape &s) {
    std::vector<fh::Frame> frames;
    const VSVideoFormat format = core.query_format(s.colorFamily, stInteger, 8, s.ssw, s.ssh);
    for (int n = 0; n < s.frames; n++) frames.push_back(core.new_frame(format, s.width, s.height));
    return core.clip_from_frames(frames);
}

// Frames 0 .. count - 1 of `clip`, fetched by four threads at once.
inline std::vector<fh::Frame> FramesFromThreads(const fh::Clip &clip, int count) {
    std::vector<fh::Frame> frames{size_t(count)};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int n = t; n < count; n += 4) frames[size_t(n)] = clip.frame(n);
        });
    for (auto &t : threads) t.join();
    return frames;
}
