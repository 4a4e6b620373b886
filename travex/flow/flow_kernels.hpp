// The per-pixel kernels of Flow (fetch and shift) and FlowBlur: one scalar
// reference each, templated over pel, and the table the filters read.
//
// The reference plane is a plane of the finest clip at its content origin:
// the sample of picture position (x + i/pel, y + j/pel) lies at row
// pel·y + j, column pel·x + i.  Vector fields are int, in 1/pel pixel, and
// have been clamped by the resizer so that pel·x + vx and pel·y + vy stay in
// the picture; every position the kernels form from a scaled vector then
// stays in the picture too, so no kernel reads the border.  Faster versions
// do exactly the same operations and give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>

// Flow: out[y][x] from the reference along the field (vx, vy) scaled by
// time256 / 256.  Pitches of dst and ref in bytes, of the fields in elements.
using FlowFunction = void (*)(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *ref, ptrdiff_t refPitch,
                              const int *vx, ptrdiff_t vxPitch, const int *vy, ptrdiff_t vyPitch, int width,
                              int height, int time256);

// FlowBlur: the average of frame n's samples along two vector paths.
struct BlurFields {
    const int *vxBackward;
    const int *vxForward;
    const int *vyBackward;
    const int *vyForward;
    ptrdiff_t pitch;  // elements, shared by the four
};
using FlowBlurFunction = void (*)(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                  const BlurFields &fields, int width, int height, int blur256, int prec);

namespace flow_reference {

inline float LoadSample(const uint8_t *plane, ptrdiff_t pitch, int64_t row, int64_t column) {
    float v;
    std::memcpy(&v, plane + row * pitch + column * 4, 4);
    return v;
}

// Output (x, y) takes the reference sample at (pel·x + dx, pel·y + dy), the
// vector scaled to the nearest 1/pel unit (halves upward).
template <int PEL>
void FlowFetch(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *ref, ptrdiff_t refPitch, const int *vx,
               ptrdiff_t vxPitch, const int *vy, ptrdiff_t vyPitch, int width, int height, int time256) {
    for (int y = 0; y < height; y++) {
        float *out = reinterpret_cast<float *>(dst + y * dstPitch);
        const int *fx = vx + y * vxPitch;
        const int *fy = vy + y * vyPitch;
        for (int x = 0; x < width; x++) {
            const int dx = (time256 * fx[x] + 128) >> 8;
            const int dy = (time256 * fy[x] + 128) >> 8;
            out[x] = LoadSample(ref, refPitch, int64_t(PEL) * y + dy, int64_t(PEL) * x + dx);
        }
    }
}

// The reference's pixel (x, y) moves to (x + dx, y + dy), the negated
// scaled vector in whole pixels (halves upward); in raster order the last
// writer wins, and positions nothing reaches keep what dst held.
template <int PEL>
void FlowShift(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *ref, ptrdiff_t refPitch, const int *vx,
               ptrdiff_t vxPitch, const int *vy, ptrdiff_t vyPitch, int width, int height, int time256) {
    constexpr int lp = PEL == 4 ? 2 : PEL == 2 ? 1 : 0;
    for (int y = 0; y < height; y++) {
        const int *fx = vx + y * vxPitch;
        const int *fy = vy + y * vyPitch;
        for (int x = 0; x < width; x++) {
            const int dx = (time256 * -fx[x] + (128 << lp)) >> (8 + lp);
            const int dy = (time256 * -fy[x] + (128 << lp)) >> (8 + lp);
            const int64_t tx = int64_t(x) + dx, ty = int64_t(y) + dy;
            if (tx < 0 || tx >= width || ty < 0 || ty >= height) continue;
            const float v = LoadSample(ref, refPitch, int64_t(PEL) * y, int64_t(PEL) * x);
            std::memcpy(dst + ty * dstPitch + tx * 4, &v, 4);
        }
    }
}

// The samples of one path from pixel (x, y): c = max(|bx|, |by|) / prec >> 8
// of them, one step of (bx, by) / c apart (1/256 finest sample), the pixel
// itself left out.  Returns c and adds the samples to sum.
template <int PEL>
inline int BlurPath(const uint8_t *src, ptrdiff_t srcPitch, int x, int y, int bx, int by, int prec, double &sum) {
    const int c = (std::abs(bx) > std::abs(by) ? std::abs(bx) : std::abs(by)) / prec >> 8;
    if (c < 1) return 0;
    const int sx = bx / c, sy = by / c;
    for (int k = 1; k <= c; k++)
        sum += LoadSample(src, srcPitch, int64_t(PEL) * y + ((k * sy) >> 8), int64_t(PEL) * x + ((k * sx) >> 8));
    return c;
}

template <int PEL>
void FlowBlur(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, const BlurFields &f,
              int width, int height, int blur256, int prec) {
    for (int y = 0; y < height; y++) {
        float *out = reinterpret_cast<float *>(dst + y * dstPitch);
        const ptrdiff_t row = y * f.pitch;
        for (int x = 0; x < width; x++) {
            double sum = LoadSample(src, srcPitch, int64_t(PEL) * y, int64_t(PEL) * x);
            const int forward = BlurPath<PEL>(src, srcPitch, x, y, blur256 * f.vxForward[row + x],
                                              blur256 * f.vyForward[row + x], prec, sum);
            const int backward = BlurPath<PEL>(src, srcPitch, x, y, blur256 * f.vxBackward[row + x],
                                               blur256 * f.vyBackward[row + x], prec, sum);
            out[x] = float(sum / (forward + backward + 1));
        }
    }
}

} // namespace flow_reference

// Indexed by log2 of pel (0, 1, 2).
struct FlowKernelTable {
    FlowFunction fetch[3];
    FlowFunction shift[3];
    FlowBlurFunction blur[3];
};

// The table in use: the references, with faster versions where the CPU has
// them (unless FH_SCALAR_KERNELS forces the references).  Filled once, on
// first use, and only read afterwards.
const FlowKernelTable &FlowKernels();
// The references alone, for checking the faster versions.
const FlowKernelTable &ReferenceFlowKernels();
