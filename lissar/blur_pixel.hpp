// One output sample of the threshold blur in the pinned order, with the
// window clamped into the plane.  Shared by the reference and by the
// border columns of the faster kernels.  Internal linkage: each kernel file
// keeps its own copy, built with its own instruction-set flags.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace lissar {
namespace {

inline float blur_weight(float u, float f, float t) {
    const float w = 1.0f - std::fabs(u - f) / t;
    return w > 0.0f ? w : 0.0f; // a NaN weight counts as 0
}

inline int clamp_index(int64_t k, int n) { return k < 0 ? 0 : k >= n ? n - 1 : int(k); }

// The sample written for the centre u given the sums; max_sample is 255 or 65535.
inline int blur_result(float u, float s, float p, int max_sample) {
    if (s == 0.0f) return int(u);
    const float v = p / s;
    if (std::isnan(v)) return int(u); // only from overflowing sums (huge negative thresholds)
    if (v >= float(max_sample + 1)) return max_sample;
    return int(v);
}

template <typename T>
int blur_pixel(const T *src, ptrdiff_t stride, int width, int height, int x, int y, int radius, float t) {
    const int64_t e = 2 * int64_t(radius) + 1;
    const uint64_t n = uint64_t(e) * uint64_t(e);
    const uint64_t grouped = n / 8 * 8;
    const float u = float(src[stride * y + x]);
    float lane_s[8] = {}, lane_p[8] = {};
    float s = 0.0f, p = 0.0f;
    int64_t kx = 0, ky = 0; // window position of neighbour k
    for (uint64_t k = 0; k < n; ++k) {
        const T *row = src + stride * clamp_index(y - radius + ky, height);
        const float f = float(row[clamp_index(x - radius + kx, width)]);
        const float w = blur_weight(u, f, t);
        if (k < grouped) {
            lane_s[k % 8] += w;
            lane_p[k % 8] += w * f;
        } else {
            if (k == grouped)
                for (int j = 0; j < 8; ++j) {
                    s += lane_s[j];
                    p += lane_p[j];
                }
            s += w;
            p += w * f;
        }
        if (++kx == e) {
            kx = 0;
            ++ky;
        }
    }
    if (grouped == n)
        for (int j = 0; j < 8; ++j) {
            s += lane_s[j];
            p += lane_p[j];
        }
    return blur_result(u, s, p, sizeof(T) == 1 ? 255 : 65535);
}

} // namespace
} // namespace lissar
