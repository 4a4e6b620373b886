// Pyramids sampled from a continuous texture, for testing the block search
// without the super clip: every level, border and sub-pixel plane is the
// texture itself at the exact position it stands for, so a picture shifted
// by a multiple of 1/pel has a perfect match at the true vector.
#pragma once

#include "search/search_plane.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

// Sum of bilinear value-noise octaves; scales in pixels of the finest level.
struct Texture {
    std::vector<double> scales{3.0, 7.0, 17.0};
    uint32_t seed = 1;

    static double Hash(int64_t i, int64_t j, uint32_t s) {
        uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ (uint64_t(j) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= s * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return double(h >> 11) / double(1ull << 53);
    }
    double operator()(double x, double y) const {
        double v = 0;
        for (size_t k = 0; k < scales.size(); ++k) {
            const double u = x / scales[k], w = y / scales[k];
            const double fu = std::floor(u), fw = std::floor(w);
            const double a = u - fu, b = w - fw;
            const int64_t i = int64_t(fu), j = int64_t(fw);
            const uint32_t s = seed + uint32_t(k) * 7919u;
            const double top = Hash(i, j, s) * (1 - a) + Hash(i + 1, j, s) * a;
            const double bottom = Hash(i, j + 1, s) * (1 - a) + Hash(i + 1, j + 1, s) * a;
            v += 255.0 / double(scales.size()) * (top * (1 - b) + bottom * b);
        }
        return v;
    }
};

// One picture (luma, optionally chroma) as a pyramid of `levels` levels.
// Sample (x, y) of level L is the texture at 2^L * (x + 0.5) - 0.5 - shift;
// level 0 has pel * pel sub-planes at fractions of 1/pel.
class SyntheticPyramid {
public:
    SyntheticPyramid(const Texture &luma, int width, int height, int hpad, int vpad, int pel, int levels,
                     double shiftX, double shiftY, const Texture *chroma = nullptr, int ratio = 2)
        : frames_(size_t(levels)) {
        storage_.reserve(size_t(levels) * 3 * 16);
        for (int L = 0; L < levels; ++L) {
            const int p = L == 0 ? pel : 1;
            AddPlane(frames_[size_t(L)].planes[0], luma, width >> L, height >> L, hpad, vpad, p, L, 1, shiftX, shiftY);
            if (chroma)
                for (int c = 1; c < 3; ++c)
                    AddPlane(frames_[size_t(L)].planes[c], *chroma, (width >> L) / ratio, (height >> L) / ratio,
                             hpad / ratio, vpad / ratio, p, L, ratio, shiftX, shiftY);
        }
    }
    const SearchFrame *levels() const { return frames_.data(); }
    SearchFrame &level(int L) { return frames_[size_t(L)]; }

private:
    void AddPlane(SearchPlane &plane, const Texture &t, int w, int h, int hpad, int vpad, int pel, int L, int ratio,
                  double sx, double sy) {
        plane.width = w;
        plane.height = h;
        plane.hPad = hpad;
        plane.vPad = vpad;
        plane.pel = pel;
        plane.log2Pel = pel == 4 ? 2 : pel == 2 ? 1 : 0;
        const int pw = w + 2 * hpad, ph = h + 2 * vpad;
        const int pitchFloats = pw + 5;   // not a multiple of anything useful
        plane.pitch = ptrdiff_t(pitchFloats) * 4;
        const double scale = double(1 << L) * ratio;
        for (int k = 0; k < pel * pel; ++k) {
            const double fx = double(k % pel) / pel, fy = double(k / pel) / pel;
            storage_.emplace_back(size_t(pitchFloats) * ph);
            std::vector<float> &buf = storage_.back();
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const double cx = x - hpad + fx, cy = y - vpad + fy;
                    buf[size_t(y) * pitchFloats + x] = float(t(scale * (cx + 0.5) - 0.5 - sx, scale * (cy + 0.5) - 0.5 - sy));
                }
            plane.subPlanes[k] = reinterpret_cast<const uint8_t *>(buf.data());
        }
    }

    std::vector<SearchFrame> frames_;
    std::vector<std::vector<float>> storage_;
};
