// Per-block weights of the temporal average.  Always inlined, so that a
// faster version is the same body compiled with hardware FMA.
#pragma once

#include <cmath>

// Weight 0..256 of a reference block with the given SAD against threshold
// T: 256 at SAD 0, falling to 0 at SAD T.  SADs come from vector frames,
// so a negative one must not produce a weight outside 0..256.
[[gnu::always_inline]] inline double DegrainWeight(double threshold, double sad) {
    if (!(sad < threshold)) return 0.0;
    const double w = 256.0 * (threshold - sad) * (threshold + sad) / std::fma(threshold, threshold, sad * sad);
    if (!(w > 0.0)) return 0.0;
    return w > 256.0 ? 256.0 : w;
}

// Normalises count reference weights in place (D = 257 + their sum, each
// becomes 256 w / D) and returns the source weight, 256 minus their sum.
[[gnu::always_inline]] inline double NormaliseDegrainWeights(double *weights, int count) {
    double d = 257.0;
    for (int k = 0; k < count; k++) d += weights[k];
    double source = 256.0;
    for (int k = 0; k < count; k++) {
        weights[k] = 256.0 * weights[k] / d;
        source -= weights[k];
    }
    return source;
}

// The normalised weights of one block's count references from their
// thresholds and SADs; returns the source weight.  A reference with SAD
// +inf gets weight 0 whatever its threshold.
[[gnu::always_inline]] inline double DegrainBlockWeights_C(int count, const double *thresholds, const double *sads,
                                                           double *weights) {
    for (int k = 0; k < count; k++) weights[k] = DegrainWeight(thresholds[k], sads[k]);
    return NormaliseDegrainWeights(weights, count);
}
