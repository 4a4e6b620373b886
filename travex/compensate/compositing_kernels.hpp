// Scalar reference kernels of block compositing and temporal averaging.
// Pointers are bytes, pitches are bytes (window pitches are elements).
// Results are defined in double precision and must stay bit-exact: every
// faster version is checked against these.  The block kernels are always
// inlined so that a faster version is the same body compiled for a wider
// instruction set (compositing_kernels_fast.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// dst[x] += src[x] * window[x] / 64 over a W x H block, in double.
template <int W, int H>
[[gnu::always_inline]] inline void Overlaps_C(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src, ptrdiff_t src_pitch,
                const double *window, ptrdiff_t window_pitch) {
    for (int y = 0; y < H; y++) {
        double *d = reinterpret_cast<double *>(dst);
        const float *s = reinterpret_cast<const float *>(src);
        for (int x = 0; x < W; x++) d[x] = d[x] + (static_cast<double>(s[x]) * window[x]) / 64;
        dst += dst_pitch;
        src += src_pitch;
        window += window_pitch;
    }
}

// Row y of the temporal average before its division: src * src_weight,
// then + ref_j * weight_j for the references in list order, each step a
// fused multiply-add in double.  Row by row so that the sums vectorise;
// the order of operations per sample is the same as sample by sample.
template <int W>
[[gnu::always_inline]] inline void DegrainRow(double (&a)[W], int count, int y, const uint8_t *src,
                                              ptrdiff_t src_pitch, const uint8_t *const *refs,
                                              const ptrdiff_t *ref_pitches, double src_weight,
                                              const double *weights) {
    const float *s = reinterpret_cast<const float *>(src + y * src_pitch);
    for (int x = 0; x < W; x++) a[x] = static_cast<double>(s[x]) * src_weight;
    for (int j = 0; j < count; j++) {
        const float *r = reinterpret_cast<const float *>(refs[j] + y * ref_pitches[j]);
        const double w = weights[j];
        for (int x = 0; x < W; x++) a[x] = std::fma(static_cast<double>(r[x]), w, a[x]);
    }
}

// dst = (src * src_weight + sum_j ref_j * weight_j) / 256 (DegrainRow).
template <int W, int H>
[[gnu::always_inline]] inline void Degrain_C(int radius, uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src,
                                             ptrdiff_t src_pitch, const uint8_t *const *refs,
                                             const ptrdiff_t *ref_pitches, double src_weight,
                                             const double *weights) {
    double a[W];
    for (int y = 0; y < H; y++) {
        DegrainRow(a, 2 * radius, y, src, src_pitch, refs, ref_pitches, src_weight, weights);
        float *d = reinterpret_cast<float *>(dst + y * dst_pitch);
        for (int x = 0; x < W; x++) d[x] = static_cast<float>(a[x] * (1.0 / 256));
    }
}

// Degrain_C's block added through a window as Overlaps_C adds it, in one
// pass: every sample is rounded to float between the two exactly as a work
// block would hold it, so the sums are those of the two kernels in turn.
template <int W, int H>
[[gnu::always_inline]] inline void DegrainOverlaps_C(int radius, uint8_t *dst, ptrdiff_t dst_pitch,
                                                     const uint8_t *src, ptrdiff_t src_pitch,
                                                     const uint8_t *const *refs, const ptrdiff_t *ref_pitches,
                                                     double src_weight, const double *weights, const double *window,
                                                     ptrdiff_t window_pitch) {
    double a[W];
    for (int y = 0; y < H; y++) {
        DegrainRow(a, 2 * radius, y, src, src_pitch, refs, ref_pitches, src_weight, weights);
        double *d = reinterpret_cast<double *>(dst + y * dst_pitch);
        const double *win = window + y * window_pitch;
        for (int x = 0; x < W; x++) {
            const float sample = static_cast<float>(a[x] * (1.0 / 256));
            d[x] = d[x] + (static_cast<double>(sample) * win[x]) / 64;
        }
    }
}

// The accumulation buffer back to samples; no clamping.
inline void ToPixels(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src, ptrdiff_t src_pitch, int width,
                     int height) {
    for (int y = 0; y < height; y++) {
        float *d = reinterpret_cast<float *>(dst);
        const double *s = reinterpret_cast<const double *>(src);
        for (int x = 0; x < width; x++) d[x] = static_cast<float>(s[x] * (1.0 / 32));
        dst += dst_pitch;
        src += src_pitch;
    }
}

// Keeps every destination sample within +-limit of the source sample.
inline void LimitChanges_C(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src, ptrdiff_t src_pitch,
                           int width, int height, double limit) {
    for (int y = 0; y < height; y++) {
        float *d = reinterpret_cast<float *>(dst);
        const float *s = reinterpret_cast<const float *>(src);
        for (int x = 0; x < width; x++) {
            const double lo = static_cast<double>(s[x]) - limit;
            const double hi = static_cast<double>(s[x]) + limit;
            d[x] = static_cast<float>(std::min(std::max(static_cast<double>(d[x]), lo), hi));
        }
        dst += dst_pitch;
        src += src_pitch;
    }
}
