// An independent morphology oracle for the tests: a plain loop over the
// window with the border reflected step by step, and the composite
// operations spelled out.  Planes are dense (stride = width).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

using Plane = std::vector<int>;

// Reflects without repeating the edge until the index is inside.
inline int reflect(int k, int n) {
    if (n == 1) return 0;
    while (k < 0 || k >= n) k = k < 0 ? -k : 2 * (n - 1) - k;
    return k;
}

// window[(j + r) * e + (i + r)] says whether offset (i, j) takes part.
struct Window {
    int r;
    std::vector<bool> on;
    bool has(int i, int j) const { return on[size_t((j + r) * (2 * r + 1) + (i + r))]; }
};

// The window of an element buffer generated with row stride `size`.
inline Window window_of(const uint8_t *element, int size) {
    Window w{size / 2, {}};
    const int e = 2 * w.r + 1;
    for (int j = 0; j < e; ++j)
        for (int i = 0; i < e; ++i) w.on.push_back(element[j * size + i] != 0);
    return w;
}

inline Plane extreme(const Plane &src, int width, int height, const Window &win, bool take_max, int max_value) {
    Plane out(src.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = take_max ? 0 : max_value;
            for (int j = -win.r; j <= win.r; ++j)
                for (int i = -win.r; i <= win.r; ++i) {
                    if (!win.has(i, j)) continue;
                    const int s = src[size_t(reflect(y + j, height) * width + reflect(x + i, width))];
                    v = take_max ? std::max(v, s) : std::min(v, s);
                }
            out[size_t(y * width + x)] = v;
        }
    return out;
}

// Operation by name, as the plugin registers them.
inline Plane apply(const std::string &op, const Plane &src, int width, int height, const Window &win, int max_value) {
    auto dil = [&](const Plane &p) { return extreme(p, width, height, win, true, max_value); };
    auto ero = [&](const Plane &p) { return extreme(p, width, height, win, false, max_value); };
    auto minus_floor = [](const Plane &a, const Plane &b) {
        Plane out(a.size());
        for (size_t k = 0; k < a.size(); ++k) out[k] = std::max(a[k] - b[k], 0);
        return out;
    };
    if (op == "Dilate") return dil(src);
    if (op == "Erode") return ero(src);
    if (op == "Open") return dil(ero(src));
    if (op == "Close") return ero(dil(src));
    if (op == "TopHat") return minus_floor(src, dil(ero(src)));
    if (op == "BottomHat") return minus_floor(ero(dil(src)), src);
    return {};
}

} // namespace oracle
