// SAD thresholds stated for an 8x8 block, scaled to a vector clip's blocks,
// and their curve over the distances of a multi-vector clip.
#pragma once

#include "vectors/mv_clip_dicks.hpp"

#include "vectors/vector_layout.hpp"

#include <cmath>
#include <numbers>

// thsad scaled by the factor that scaled thscd1 into the description's
// thSCD1 (block area / 64, plus the chroma share when chroma was searched).
// With thscd1 0 that ratio is 0/0, so the factor is applied directly.
inline double ScaledSadThreshold(const MVClipDicks &d, double thsad, double thscd1) {
    if (thscd1 != 0) return thsad * d.thSCD1 / thscd1;
    double t = thsad * d.blockSizeX * d.blockSizeY / 64;
    if (d.flags & flagChroma) t += 2 * t / (d.xRatioUV * d.yRatioUV);
    return t;
}

// The threshold of distance i + 1 of radius r: thsad at distance 1, thsad2
// at distance r, a raised cosine between.
inline double DistanceThreshold(double thsad, double thsad2, int i, int radius) {
    if (radius == 1) return thsad;
    return thsad + (thsad2 - thsad) * ((1 - std::cos(i * std::numbers::pi / (radius - 1))) * 0.5);
}
