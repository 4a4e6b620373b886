// Bodies of the halving kernels, compiled once per instruction set (see
// subpel_kernel_bodies.h).  Include only from the kernel translation units.
#pragma once

#include "super/subpel_kernel_bodies.h"

// Halving filters.  The vertical step filters pairs of source rows into one
// destination row of 2·w intermediate values (rounded to float); the
// horizontal step then filters each destination row in place.  Output column
// x reads columns from 2x − 2 on, which is at or beyond x for x ≥ 2, so left
// to right is safe once the first two inputs are saved.

namespace {
namespace bodies {


// Weights 1, 2, 1 over 4, so a flat area keeps its value; inputs 1, 2, 5 give 10 · 0.25 = 2.5.
inline float Filtered3(float a, float b, float c) { return float((double(a) + 2.0 * double(b) + double(c)) * 0.25); }

// Weights 1, 3, 3, 1 over 8: inputs 0, 8, 8, 16 give 64 · 0.125 = 8.
inline float Bilinear4(float a, float b, float c, float d) {
    return float((double(a) + 3.0 * double(b) + 3.0 * double(c) + double(d)) * 0.125);
}

// Symmetric six taps 1, Outer, Inner, Inner, Outer, 1 over Divisor (a power
// of two, so the factor is exact).
template <int Outer, int Inner, int Divisor>
inline float Symmetric6(float a, float b, float c, float d, float e, float f) {
    // Divisor has to equal 2·(1 + Outer + Inner), or flat areas would change their value; 2·(1 + 9
    // + 22) = 64. The additions run left to right in double, and another order could round
    // differently.
    return float((double(a) + Outer * double(b) + Inner * double(c) + Inner * double(d) + Outer * double(e) +
                  double(f)) *
                 (1.0 / Divisor));
}

// rfilter 3: taps 1, 9, 22, 22, 9, 1 over 64; rfilter 4: 1, 5, 10, 10, 5, 1 over 32.
template <int Outer, int Inner, int Divisor>
void SixTapVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                    int dstHeight);
template <int Outer, int Inner, int Divisor>
void SixTapHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height);

// Rows 0 and h − 1 (h ≥ 2) are two-tap averages; the rows between use the
// taps of Interior, which reads source rows 2y + First .. 2y + First + Taps − 1.
template <int Taps, int First, typename Interior>
void VerticalWithEdges(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                       int dstHeight, Interior interior) {
    // Row 0 is written without a check, so dstHeight must be at least 1 and the source must have
    // two rows.
    AverageRows(FloatRow(dst, dstPitch, 0), FloatRow(src, srcPitch, 0), FloatRow(src, srcPitch, 1), srcWidth);
    // Leaving out the edge rows keeps the taps inside the source. With six taps and First −2, row
    // 1 starts at source row 0 and row h − 2 ends at 2h − 1, the last one.
    for (int y = 1; y < dstHeight - 1; y++) {
        const float *r[Taps];
        for (int k = 0; k < Taps; k++) r[k] = FloatRow(src, srcPitch, 2 * y + First + k);
        interior(FloatRow(dst, dstPitch, y), r, srcWidth);
    }
    if (dstHeight >= 2) {
        const int y = dstHeight - 1;
        AverageRows(FloatRow(dst, dstPitch, y), FloatRow(src, srcPitch, 2 * y), FloatRow(src, srcPitch, 2 * y + 1),
                    srcWidth);
    }
}

// Columns 0 and w − 1 (w ≥ 2) are two-tap averages, the others Interior's taps.
template <int Taps, int First, typename Interior>
void HorizontalWithEdgesInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height, Interior interior) {
    for (int y = 0; y < height; y++) {
        float *t = FloatRow(plane, pitch, y);
        float saved[6] = {};
        // The bound 2·dstWidth keeps narrow rows from reading past their intermediate values; from
        // width 3 on, all six inputs are saved.
        for (int k = 0; k < 6 && k < 2 * dstWidth; k++) saved[k] = t[k];
        t[0] = Average2(saved[0], saved[1]);
        if (dstWidth >= 3) {
            // Column 1 may read inputs 0 .. 5, of which 0 is overwritten.
            float in[Taps];
            // This is the general index 2x + First + k at x = 1: inputs 0 to 5 for six taps, 1 to
            // 4 for four.
            for (int k = 0; k < Taps; k++) in[k] = saved[2 + First + k];
            t[1] = interior(in);
            for (int x = 2; x < dstWidth - 1; x++) {
                // The taps are gathered before the store because column 2 with six taps reads
                // t[2], the value it then replaces.
                for (int k = 0; k < Taps; k++) in[k] = t[2 * x + First + k];
                t[x] = interior(in);
            }
        }
        // Earlier writes ended at column w − 2, so inputs 2w − 2 and 2w − 1 are still intact.
        if (dstWidth >= 2) t[dstWidth - 1] = Average2(t[2 * dstWidth - 2], t[2 * dstWidth - 1]);
    }
}

template <int Outer, int Inner, int Divisor>
void SixTapVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                    int dstHeight) {
    // First −2 centres the taps between source rows 2y and 2y + 1: an interior row 3 reads rows 4
    // to 9.
    VerticalWithEdges<6, -2>(dst, src, dstPitch, srcPitch, srcWidth, dstHeight,
                             [](float *__restrict d, const float *const *r, int w) {
                                 const float *__restrict a = r[0], *__restrict b = r[1], *__restrict c = r[2],
                                                         *__restrict e = r[3], *__restrict f = r[4],
                                                         *__restrict g = r[5];
                                 for (int x = 0; x < w; x++)
                                     d[x] = Symmetric6<Outer, Inner, Divisor>(a[x], b[x], c[x], e[x], f[x], g[x]);
                             });
}

template <int Outer, int Inner, int Divisor>
void SixTapHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    HorizontalWithEdgesInplace<6, -2>(plane, pitch, dstWidth, height, [](const float *in) {
        return Symmetric6<Outer, Inner, Divisor>(in[0], in[1], in[2], in[3], in[4], in[5]);
    });
}



// The block 1, 2 over 3, 6 gives 12 · 0.25 = 3. dst must not overlap src, and changing the order
// of the additions could change the last bit of a result.
inline void RB2BoxAverage(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int dstWidth,
                   int dstHeight) {
    for (int y = 0; y < dstHeight; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *__restrict a = FloatRow(src, srcPitch, 2 * y);
        const float *__restrict b = FloatRow(src, srcPitch, 2 * y + 1);
        for (int x = 0; x < dstWidth; x++)
            d[x] = float((double(a[2 * x]) + double(a[2 * x + 1]) + double(b[2 * x + 1]) + double(b[2 * x])) * 0.25);
    }
}

// Row 0 has no source row above it and averages rows 0 and 1. Later rows read 2y − 1 to 2y + 1, so
// the last one ends at 2h − 1 and needs no bottom case.
inline void RB2FilteredVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                         int dstHeight) {
    AverageRows(FloatRow(dst, dstPitch, 0), FloatRow(src, srcPitch, 0), FloatRow(src, srcPitch, 1), srcWidth);
    for (int y = 1; y < dstHeight; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *__restrict a = FloatRow(src, srcPitch, 2 * y - 1);
        const float *__restrict b = FloatRow(src, srcPitch, 2 * y);
        const float *__restrict c = FloatRow(src, srcPitch, 2 * y + 1);
        for (int x = 0; x < srcWidth; x++) d[x] = Filtered3(a[x], b[x], c[x]);
    }
}

// Runs left to right without saved inputs, since column x reads from 2x − 1 on, which is not left
// of x once x ≥ 1. A row 2, 4, 6, 8 becomes 3, 6, with the old 6, 8 left behind the result.
inline void RB2FilteredHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    for (int y = 0; y < height; y++) {
        float *t = FloatRow(plane, pitch, y);
        t[0] = Average2(t[0], t[1]);
        for (int x = 1; x < dstWidth; x++) t[x] = Filtered3(t[2 * x - 1], t[2 * x], t[2 * x + 1]);
    }
}

// Four taps starting at 2y − 1: an interior row 1 weights source rows 1 to 4 by 1, 3, 3, 1.
inline void RB2BilinearFilteredVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                 int srcWidth, int dstHeight) {
    VerticalWithEdges<4, -1>(dst, src, dstPitch, srcPitch, srcWidth, dstHeight,
                             [](float *__restrict d, const float *const *r, int w) {
                                 const float *__restrict a = r[0], *__restrict b = r[1], *__restrict c = r[2],
                                                         *__restrict e = r[3];
                                 for (int x = 0; x < w; x++) d[x] = Bilinear4(a[x], b[x], c[x], e[x]);
                             });
}

inline void RB2BilinearFilteredHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    HorizontalWithEdgesInplace<4, -1>(plane, pitch, dstWidth, height,
                                      [](const float *in) { return Bilinear4(in[0], in[1], in[2], in[3]); });
}

// A lone 64 in source row 2 becomes 22 in row 1 and 1 in row 2, as long as both are interior rows.
inline void RB2QuadraticVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                          int dstHeight) {
    SixTapVertical<9, 22, 64>(dst, src, dstPitch, srcPitch, srcWidth, dstHeight);
}

inline void RB2QuadraticHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    SixTapHorizontalInplace<9, 22, 64>(plane, pitch, dstWidth, height);
}

inline void RB2CubicVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                      int dstHeight) {
    SixTapVertical<5, 10, 32>(dst, src, dstPitch, srcPitch, srcWidth, dstHeight);
}

inline void RB2CubicHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    SixTapHorizontalInplace<5, 10, 32>(plane, pitch, dstWidth, height);
}

// Vertical and Horizontal are compile-time arguments, so each pair becomes a plain function that
// fits ReduceKernel.
template <void (*Vertical)(uint8_t *, const uint8_t *, ptrdiff_t, ptrdiff_t, int, int),
          void (*Horizontal)(uint8_t *, ptrdiff_t, int, int)>
void ReduceTwoSteps(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int dstWidth,
                    int dstHeight) {
    // The vertical step leaves 2·dstWidth values in each dst row, so the rows must have room for
    // them, and dst's right border can be padded only afterwards.
    Vertical(dst, src, dstPitch, srcPitch, 2 * dstWidth, dstHeight);
    Horizontal(dst, dstPitch, dstWidth, dstHeight);
}

} // namespace bodies
} // namespace
