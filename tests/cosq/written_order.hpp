// The DCT weighting recomputed for the tests straight from its definition,
// in the written order: a zero-padded plane, per 8 x 8 block a row pass
// and a column pass of X[u] = k(u) * sum_x s[x] cos((2x + 1) u pi / 16),
// the coefficients times f[v] f[u], the inverse x[n] = 0.5 * (X[0] / sqrt 2
// + sum_u X[u] cos((2n + 1) u pi / 16)) by rows then columns, clamped.
#pragma once

#include <cmath>
#include <vector>

namespace written {

struct Block {
    double v[8][8];
};

inline double cosine(int x, int u) { return std::cos(double((2 * x + 1) * u) * 3.141592653589793 / 16.0); }

inline void forward_line(double *line[8]) {
    double out[8];
    for (int u = 0; u < 8; ++u) {
        double sum = *line[0] * cosine(0, u);
        for (int x = 1; x < 8; ++x) sum = sum + *line[x] * cosine(x, u);
        out[u] = (u == 0 ? 0.3535533905932738 : 0.5) * sum;
    }
    for (int u = 0; u < 8; ++u) *line[u] = out[u];
}

inline void inverse_line(double *line[8]) {
    double out[8];
    for (int n = 0; n < 8; ++n) {
        double sum = *line[0] * 0.7071067811865476;
        for (int u = 1; u < 8; ++u) sum = sum + *line[u] * cosine(n, u);
        out[n] = 0.5 * sum;
    }
    for (int n = 0; n < 8; ++n) *line[n] = out[n];
}

template <typename Line> inline void rows_then_columns(Block &b, Line line) {
    double *p[8];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) p[x] = &b.v[y][x];
        line(p);
    }
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) p[y] = &b.v[y][x];
        line(p);
    }
}

// plane: w x h samples as doubles; returns the filtered, clamped values.
inline std::vector<double> filter(const std::vector<double> &plane, int w, int h, const double f[8], double low,
                                  double high) {
    std::vector<double> out(plane.size());
    for (int by = 0; by < h; by += 8)
        for (int bx = 0; bx < w; bx += 8) {
            Block b;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    b.v[y][x] = by + y < h && bx + x < w ? plane[size_t((by + y) * w + bx + x)] : 0.0;
            rows_then_columns(b, forward_line);
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) b.v[v][u] = b.v[v][u] * (f[v] * f[u]);
            rows_then_columns(b, inverse_line);
            for (int y = 0; y < 8 && by + y < h; ++y)
                for (int x = 0; x < 8 && bx + x < w; ++x) {
                    double v = b.v[y][x];
                    v = v < low ? low : v > high ? high : v;
                    out[size_t((by + y) * w + bx + x)] = v;
                }
        }
    return out;
}

} // namespace written
