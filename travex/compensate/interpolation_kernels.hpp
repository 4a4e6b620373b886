// Scalar reference kernels of block interpolation between two frames: the
// nine ways of combining the moved and the unmoved blocks, and the static
// cross-fade.  Pointers are bytes, pitches of samples are bytes, mask
// pitches are elements.  t is the time position in 256ths (0 the earlier
// frame, 256 the later one).
//
// Arithmetic is double except where stated.  Each sum of two products is
// the first product rounded, plus the second fused onto it (std::fma), so
// faster versions that use hardware FMA give the same bits.  The divisions
// by 256 and 255 are as written: mask weights 255 and 256 mean a full mask
// weighs 255/256.
//
// The block kernels are always inlined so that a faster version is the same
// body compiled for a wider instruction set (interpolation_kernels_fast.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Block combination modes.  Modes 6 to 8 combine like 3 to 5; only their
// masks (from SADs instead of occlusion) differ, so the kernels are shared.
enum class InterpolationMode { Average, MedianOfStatic, MedianOfMoved, Masked, MaskedOrStatic, Mask };

// dst from the backward-moved block B (later frame), the forward-moved block
// F (earlier frame), the unmoved later block R and earlier block L, and the
// pixel masks mB, mF, mO (0 .. 255, one pitch for all three):
//   Average         (B·t + F·(256 − t)) / 256
//   MedianOfStatic  the average, rounded to float, clamped between R and L
//   MedianOfMoved   F clamped between B and the static average S rounded to float
//   Masked          [((mB·F + (255 − mB)·B) / 256)·t + ((mF·B + (255 − mF)·F) / 256)·(256 − t)] / 256
//   MaskedOrStatic  [mO·S + (255 − mO)·Masked] / 256, S in double
//   Mask            mO / 255
template <InterpolationMode Mode>
[[gnu::always_inline]] inline void RealResultBlock_C(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *mcb,
                                                     ptrdiff_t mcb_pitch, const uint8_t *mcf, ptrdiff_t mcf_pitch,
                                                     const uint8_t *right, ptrdiff_t right_pitch,
                                                     const uint8_t *left, ptrdiff_t left_pitch,
                                                     const double *mask_b, ptrdiff_t mask_pitch,
                                                     const double *mask_f, const double *mask_o, int width,
                                                     int height, int t) {
    using M = InterpolationMode;
    const double tt = t, ut = 256 - t;
    for (int y = 0; y < height; y++) {
        float *d = reinterpret_cast<float *>(dst);
        const float *b = reinterpret_cast<const float *>(mcb);
        const float *f = reinterpret_cast<const float *>(mcf);
        const float *r = reinterpret_cast<const float *>(right);
        const float *l = reinterpret_cast<const float *>(left);
        for (int x = 0; x < width; x++) {
            const double B = b[x], F = f[x], R = r[x], L = l[x];
            if constexpr (Mode == M::Average) {
                d[x] = static_cast<float>(std::fma(F, ut, B * tt) / 256);
            } else if constexpr (Mode == M::MedianOfStatic) {
                const float a = static_cast<float>(std::fma(F, ut, B * tt) / 256);
                d[x] = std::min(std::max(a, std::min(r[x], l[x])), std::max(r[x], l[x]));
            } else if constexpr (Mode == M::MedianOfMoved) {
                const float s = static_cast<float>(std::fma(L, ut, R * tt) / 256);
                d[x] = std::min(std::max(f[x], std::min(b[x], s)), std::max(b[x], s));
            } else if constexpr (Mode == M::Mask) {
                d[x] = static_cast<float>(mask_o[x] / 255);
            } else {
                const double mB = mask_b[x], mF = mask_f[x];
                const double towardB = std::fma(255 - mB, B, mB * F) / 256;
                const double towardF = std::fma(255 - mF, F, mF * B) / 256;
                const double masked = std::fma(towardF, ut, towardB * tt) / 256;
                if constexpr (Mode == M::Masked) {
                    d[x] = static_cast<float>(masked);
                } else {
                    const double mO = mask_o[x];
                    const double s = std::fma(L, ut, R * tt) / 256;
                    d[x] = static_cast<float>(std::fma(255 - mO, masked, mO * s) / 256);
                }
            }
        }
        dst += dst_pitch;
        mcb += mcb_pitch;
        mcf += mcf_pitch;
        right += right_pitch;
        left += left_pitch;
        // Only the masks the mode reads are given.
        if constexpr (Mode == M::Masked || Mode == M::MaskedOrStatic) {
            mask_b += mask_pitch;
            mask_f += mask_pitch;
        }
        if constexpr (Mode == M::MaskedOrStatic || Mode == M::Mask) mask_o += mask_pitch;
    }
}

// dst = ((float)t·R + (float)(256 − t)·L, the second fused) · (1/256), in
// single precision: the picture where no motion is used.
[[gnu::always_inline]] inline void CrossFade_C(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *right,
                                               ptrdiff_t right_pitch, const uint8_t *left, ptrdiff_t left_pitch,
                                               int width, int height, int t) {
    const float tt = static_cast<float>(t), ut = static_cast<float>(256 - t);
    for (int y = 0; y < height; y++) {
        float *d = reinterpret_cast<float *>(dst);
        const float *r = reinterpret_cast<const float *>(right);
        const float *l = reinterpret_cast<const float *>(left);
        for (int x = 0; x < width; x++) d[x] = std::fma(ut, l[x], tt * r[x]) * (1.0f / 256);
        dst += dst_pitch;
        right += right_pitch;
        left += left_pitch;
    }
}
