// The threshold blur as a plain loop, written independently of the
// plugin: window collected in row-major order with clamped coordinates,
// weights max(0, 1 - |u - F| / t) in single precision, eight lane sums
// (lane j takes neighbours 8i + j), added in lane order, then the rest.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace plain {

inline int blur_sample(const std::vector<int> &plane, int width, int height, int x, int y, int radius, float t,
                       int max_sample) {
    std::vector<float> window;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int yy = std::clamp(y + dy, 0, height - 1), xx = std::clamp(x + dx, 0, width - 1);
            window.push_back(float(plane[size_t(yy * width + xx)]));
        }
    const float u = float(plane[size_t(y * width + x)]);
    const size_t grouped = window.size() / 8 * 8;
    float lanes_w[8] = {}, lanes_wf[8] = {};
    for (size_t k = 0; k < grouped; ++k) {
        float w = 1.0f - std::fabs(u - window[k]) / t;
        if (!(w > 0.0f)) w = 0.0f;
        lanes_w[k % 8] += w;
        lanes_wf[k % 8] += w * window[k];
    }
    float s = 0.0f, p = 0.0f;
    for (int j = 0; j < 8; ++j) {
        s += lanes_w[j];
        p += lanes_wf[j];
    }
    for (size_t k = grouped; k < window.size(); ++k) {
        float w = 1.0f - std::fabs(u - window[k]) / t;
        if (!(w > 0.0f)) w = 0.0f;
        s += w;
        p += w * window[k];
    }
    if (s == 0.0f) return int(u);
    const float v = p / s;
    if (v != v) return int(u);
    return v >= float(max_sample + 1) ? max_sample : int(v);
}

inline std::vector<int> blur(const std::vector<int> &plane, int width, int height, int radius, float t,
                             int max_sample) {
    std::vector<int> out(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[size_t(y * width + x)] = blur_sample(plane, width, height, x, y, radius, t, max_sample);
    return out;
}

} // namespace plain
