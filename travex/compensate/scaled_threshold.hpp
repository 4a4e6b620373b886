// SAD thresholds stated for an 8x8 block, scaled to a vector clip's blocks.
#pragma once

#include "vectors/mv_clip_dicks.hpp"

#include "vectors/vector_layout.hpp"

// thsad scaled by the factor that scaled thscd1 into the description's
// thSCD1 (block area / 64, plus the chroma share when chroma was searched).
// With thscd1 0 that ratio is 0/0, so the factor is applied directly.
inline double ScaledSadThreshold(const MVClipDicks &d, double thsad, double thscd1) {
    if (thscd1 != 0) return thsad * d.thSCD1 / thscd1;
    double t = thsad * d.blockSizeX * d.blockSizeY / 64;
    if (d.flags & flagChroma) t += 2 * t / (d.xRatioUV * d.yRatioUV);
    return t;
}
