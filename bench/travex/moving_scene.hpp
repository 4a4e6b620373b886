// The toolkit benchmarks' test scene: a textured background panning right
// and down, with a textured square moving the other way; motion a search
// must follow, edges it must not smear, and content the square uncovers.
#pragma once

#include <cmath>

struct MovingScene {
    double squareX, squareY;  // centre of the square at time 0, in luma pixels
    double squareHalf;        // half its side
    double squareDx, squareDy;  // its motion per frame
    double panDx, panDy;        // the background's motion per frame
};

// Sample (x, y) of plane p (4:2:0: chroma at half resolution) at `time`,
// in frames (fractions give the true in-between pictures).
inline float SceneSample(const MovingScene &m, double time, int p, int x, int y) {
    const int s = p == 0 ? 1 : 2;
    const double X = x * s, Y = y * s;
    if (std::abs(X - (m.squareX + m.squareDx * time)) < m.squareHalf &&
        std::abs(Y - (m.squareY + m.squareDy * time)) < m.squareHalf) {
        const double u = X - m.squareDx * time, v = Y - m.squareDy * time;
        return float(0.3 + 0.2 * std::sin(0.15 * u) * std::sin(0.11 * v) + 0.05 * p);
    }
    const double u = X - m.panDx * time, v = Y - m.panDy * time;
    return float(0.5 + 0.15 * std::sin(0.05 * u + 0.03 * v) + 0.1 * std::sin(0.23 * u) * std::cos(0.19 * v) +
                 0.06 * std::cos(0.61 * u - 0.4 * v) + 0.02 * p);
}
