// Clips for the interpolating filters: a textured picture moving by known
// amounts per frame (so the true picture at any time between two frames is
// known), vector clips made by Analyze or written by hand, and helpers that
// show what a refused create function left behind.
#pragma once

#include "../compensate/toolkit_clips.hpp"
#include "../../host/test_filters.hpp"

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

// The error of ns.function(args) with every clip argument behind a counted
// pass-through; `released` tells whether each of them was freed once the
// caller's own references went, that is whether the refused function kept
// nothing.
struct RefusalResult {
    std::string error;
    bool released = false;
};

inline RefusalResult Refusal(const fh::Core &core, const char *ns, const char *function, const fh::Map &args,
                             const std::vector<const char *> &clipKeys) {
    // A pass-through that is never freed would count into it later: then
    // the counter is left to it.
    auto *frees = new std::atomic<int>(0);
    RefusalResult r;
    {
        fh::Map wrapped = args;
        for (const char *key : clipKeys) wrapped.set(key, fhtest::pass(core, args.get_clip(key), fmParallel, false, frees));
        r.error = core.error_of(ns, function, wrapped);
    }
    // A frame fetched at create lets go of its context on a worker, which
    // may finish a moment after the fetch returned.
    for (int wait = 0; wait < 200 && frees->load() != int(clipKeys.size()); wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r.released = frees->load() == int(clipKeys.size());
    if (r.released) delete frees;
    return r;
}

struct RefusalRow {
    const char *name;
    fh::Map args;
    std::string message;
};

// Every row refused with its message, each releasing every clip argument.
inline void ExpectRefusals(const fh::Core &core, const char *function, const std::vector<RefusalRow> &rows) {
    for (const RefusalRow &r : rows) {
        const RefusalResult result = Refusal(core, "trvf", function, r.args, {"clip", "super", "mvbw", "mvfw"});
        EXPECT_EQ(result.error, r.message) << r.name;
        EXPECT_TRUE(result.released) << r.name;
    }
}
