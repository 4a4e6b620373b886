// Clips for driving Analyze through the host: textured pictures moving by
// known amounts, super clips made by the toolkit's Super, and vector-frame
// accessors.
#pragma once

#include "synthetic_pyramid.hpp"
#include "vectors/vector_layout.hpp"

#include <framehost/host.hpp>

#include <functional>
#include <vector>

struct ClipSpec {
    int width = 64, height = 48, frames = 4;
    int colorFamily = cfYUV, ssw = 1, ssh = 1;
};

// Frame n, plane p, sample (x, y).
using Sampler = std::function<float(int n, int p, int x, int y)>;

inline fh::Clip MakeClip(const fh::Core &core, const ClipSpec &s, const Sampler &f,
                         const std::function<void(int, fh::Frame &)> &props = {}) {
    const VSVideoFormat format = core.query_format(s.colorFamily, stFloat, 32, s.ssw, s.ssh);
    std::vector<fh::Frame> frames;
    for (int n = 0; n < s.frames; ++n) {
        fh::Frame fr = core.new_frame(format, s.width, s.height);
        for (int p = 0; p < format.numPlanes; ++p)
            for (int y = 0; y < fr.height(p); ++y) {
                float *row = fr.write_row<float>(p, y);
                for (int x = 0; x < fr.width(p); ++x) row[x] = f(n, p, x, y);
            }
        if (props) props(n, fr);
        frames.push_back(std::move(fr));
    }
    return core.clip_from_frames(frames);
}

// A texture moving by (vx, vy) pixels per frame, values 0..1.
inline Sampler Moving(double vx, double vy, Texture t = Texture{}) {
    return [=](int n, int p, int x, int y) {
        const double s = p == 0 ? 1.0 : 2.0;   // chroma of 4:2:0 covers two luma pixels
        return float(t(s * x - n * vx + 1000 * p, s * y - n * vy) / 255.0);
    };
}

inline fh::Clip MakeSuper(const fh::Core &core, const fh::Clip &clip, int pel, int pad = 16) {
    return core.clip("trvf", "Super", fh::Map().set("clip", clip).set("pel", pel).set("hpad", pad).set("vpad", pad));
}

// Reads a vector frame.
struct VectorFrame {
    std::vector<uint8_t> bytes;
    explicit VectorFrame(const fh::Frame &f) : bytes(f.read_ptr(0), f.read_ptr(0) + f.width(0)) {}
    int32_t word(int64_t i) const { return LoadVectorWord(bytes.data() + 4 * i); }
    VectorClipHeader header() const { return ReadVectorHeader(bytes.data()); }
    int32_t areaWord(int64_t i) const { return word(kVectorHeaderSize / 4 + i); }
    // Records of level array `a` counted from the coarsest (0).
    std::vector<VectorStructure> array(int a) const {
        int64_t w = 2;
        for (int k = 0; k < a; ++k) w += areaWord(w);
        const int64_t blocks = (areaWord(w) - 1) / 4;
        std::vector<VectorStructure> out;
        for (int64_t b = 0; b < blocks; ++b)
            out.push_back(LoadVectorRecord(bytes.data() + kVectorHeaderSize + 4 * (w + 1 + 4 * b)));
        return out;
    }
};
