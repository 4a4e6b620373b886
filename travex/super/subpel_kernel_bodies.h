// Bodies of the half-pixel and averaging kernels, compiled once per
// instruction set: every name here has internal linkage, so each including
// translation unit (built with its own target flags) keeps its own copy.
// Include only from the kernel translation units.
#pragma once

#include <cstddef>
#include <cstdint>

// Near the far edge, where the interior taps do not fit, each sample is the
// average with its next neighbour, and the last one (no neighbour) a copy.
// Applied only to indices inside the plane, so tiny planes are safe.

namespace {
namespace bodies {

// pitch counts bytes, so the offset is added before the cast; adding it to a float pointer would
// step four times too far.
inline float *FloatRow(uint8_t *base, ptrdiff_t pitch, ptrdiff_t y) { return reinterpret_cast<float *>(base + y * pitch); }
inline const float *FloatRow(const uint8_t *base, ptrdiff_t pitch, ptrdiff_t y) {
    return reinterpret_cast<const float *>(base + y * pitch);
}

// (p + q)·0.5 in double, rounded once.
inline float Average2(float p, float q) { return float((double(p) + double(q)) * 0.5); }


// Weights −1, 9, 9, −1 sum to 16, so flat areas keep their value. Next to a step the result can
// overshoot: 0, 16, 16, 0 gives 288 / 16 = 18, above each input.
inline float Bicubic(float a, float b, float c, float d) {
    return float((9.0 * (double(b) + double(c)) - (double(a) + double(d))) * 0.0625);
}

// Weights 1, −5, 20, 20, −5, 1 sum to 32. Inputs 0, 0, 32, 32, 0, 0 give 1280 / 32 = 40, and the
// overshoot is kept.
inline float Wiener(float a, float b, float c, float d, float e, float f) {
    return float((double(a) - 5.0 * double(b) + 20.0 * double(c) + 20.0 * double(d) - 5.0 * double(e) + double(f)) *
                 0.03125);
}

// Ignores columns outside the row, so callers can ask for column 1 of a one-column plane. The
// neighbour is read only where x + 1 exists.
inline void EdgeSample(float *__restrict d, const float *__restrict s, int x, int width) {
    if (x < 0 || x >= width) return;
    d[x] = x + 1 < width ? Average2(s[x], s[x + 1]) : s[x];
}

// d must not overlap a or b, which __restrict promises to the compiler so that it can vectorise
// the loop.
inline void AverageRows(float *__restrict d, const float *__restrict a, const float *__restrict b, int width) {
    for (int x = 0; x < width; x++) d[x] = Average2(a[x], b[x]);
}

inline void CopyRow(float *__restrict d, const float *__restrict s, int width) {
    for (int x = 0; x < width; x++) d[x] = s[x];
}

// Vertical edge rows: average with the next row, or copy the last one.
inline void VerticalEdgeRow(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int y,
                            int width, int height) {
    // Same guard as in EdgeSample, needed when VerticalWiener asks for row 1 of a one-row plane.
    if (y < 0 || y >= height) return;
    float *d = FloatRow(dst, dstPitch, y);
    const float *s = FloatRow(src, srcPitch, y);
    if (y + 1 < height)
        AverageRows(d, s, FloatRow(src, srcPitch, y + 1), width);
    else
        CopyRow(d, s, width);
}



// The last column is written outside the loop, so width must be at least 1. A row 2, 4, 8 becomes
// 3, 6, 8.
inline void HorizontalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                        int height) {
    for (int y = 0; y < height; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *__restrict s = FloatRow(src, srcPitch, y);
        for (int x = 0; x < width - 1; x++) d[x] = Average2(s[x], s[x + 1]);
        d[width - 1] = s[width - 1];
    }
}

// Two-tap averaging is the edge rule itself, so VerticalEdgeRow serves each row, the last one
// included.
inline void VerticalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height) {
    for (int y = 0; y < height; y++) VerticalEdgeRow(dst, src, dstPitch, srcPitch, y, width, height);
}

// Averages each 2×2 block for the position half a pixel right and down. The last column falls back
// to a vertical pair, the last row to a horizontal pair and the corner to a copy; width and height
// must be at least 1.
inline void DiagonalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height) {
    for (int y = 0; y < height - 1; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *__restrict s0 = FloatRow(src, srcPitch, y);
        const float *__restrict s1 = FloatRow(src, srcPitch, y + 1);
        for (int x = 0; x < width - 1; x++)
            d[x] = float((double(s0[x]) + double(s0[x + 1]) + double(s1[x]) + double(s1[x + 1])) * 0.25);
        d[width - 1] = Average2(s0[width - 1], s1[width - 1]);
    }
    float *__restrict d = FloatRow(dst, dstPitch, height - 1);
    const float *__restrict s = FloatRow(src, srcPitch, height - 1);
    for (int x = 0; x < width - 1; x++) d[x] = Average2(s[x], s[x + 1]);
    d[width - 1] = s[width - 1];
}

// At width 8, columns 1 to 4 take the four taps, columns 0, 5 and 6 the average and column 7 the
// copy.
inline void HorizontalBicubic(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                       int height) {
    for (int y = 0; y < height; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *__restrict s = FloatRow(src, srcPitch, y);
        for (int x = 1; x < width - 3; x++) d[x] = Bicubic(s[x - 1], s[x], s[x + 1], s[x + 2]);
        EdgeSample(d, s, 0, width);
        // Below width 4 this start is 0 or negative; x > 0 skips those indices and the column 0
        // already written.
        for (int x = width - 3; x < width; x++)
            if (x > 0) EdgeSample(d, s, x, width);
    }
}

// The row version of HorizontalBicubic: row y combines source rows y − 1 to y + 2, so the inner
// loop runs along memory.
inline void VerticalBicubic(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                     int height) {
    for (int y = 1; y < height - 3; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *__restrict a = FloatRow(src, srcPitch, y - 1);
        const float *__restrict b = FloatRow(src, srcPitch, y);
        const float *__restrict c = FloatRow(src, srcPitch, y + 1);
        const float *__restrict e = FloatRow(src, srcPitch, y + 2);
        for (int x = 0; x < width; x++) d[x] = Bicubic(a[x], b[x], c[x], e[x]);
    }
    VerticalEdgeRow(dst, src, dstPitch, srcPitch, 0, width, height);
    for (int y = height - 3; y < height; y++)
        if (y > 0) VerticalEdgeRow(dst, src, dstPitch, srcPitch, y, width, height);
}

// At width 10, columns 2 to 5 use the six taps, columns 0, 1 and 6 to 8 the average, and column 9
// is copied.
inline void HorizontalWiener(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height) {
    for (int y = 0; y < height; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *__restrict s = FloatRow(src, srcPitch, y);
        for (int x = 2; x < width - 4; x++) d[x] = Wiener(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]);
        EdgeSample(d, s, 0, width);
        EdgeSample(d, s, 1, width);
        // x > 1 skips the two columns done above, which this range reaches again below width 6.
        for (int x = width - 4; x < width; x++)
            if (x > 1) EdgeSample(d, s, x, width);
    }
}

inline void VerticalWiener(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                    int height) {
    for (int y = 2; y < height - 4; y++) {
        float *__restrict d = FloatRow(dst, dstPitch, y);
        const float *r[6];
        for (int k = 0; k < 6; k++) r[k] = FloatRow(src, srcPitch, y - 2 + k);
        const float *__restrict r0 = r[0], *__restrict r1 = r[1], *__restrict r2 = r[2];
        const float *__restrict r3 = r[3], *__restrict r4 = r[4], *__restrict r5 = r[5];
        for (int x = 0; x < width; x++) d[x] = Wiener(r0[x], r1[x], r2[x], r3[x], r4[x], r5[x]);
    }
    VerticalEdgeRow(dst, src, dstPitch, srcPitch, 0, width, height);
    VerticalEdgeRow(dst, src, dstPitch, srcPitch, 1, width, height);
    // Below height 7 the six-tap loop is empty and the edge rule covers the whole plane.
    for (int y = height - 4; y < height; y++)
        if (y > 1) VerticalEdgeRow(dst, src, dstPitch, srcPitch, y, width, height);
}

// One pitch serves all three planes, and dst must be separate from a and b because of AverageRows.
inline void AverageTwoPlanes(uint8_t *dst, const uint8_t *a, const uint8_t *b, ptrdiff_t pitch, int width, int height) {
    for (int y = 0; y < height; y++) AverageRows(FloatRow(dst, pitch, y), FloatRow(a, pitch, y), FloatRow(b, pitch, y), width);
}

} // namespace bodies
} // namespace
