// The threshold-blur kernel family: each output sample is the mean of the
// (2r + 1)^2 window around it (coordinates clamped into the plane), each
// neighbour F weighted w = max(0, 1 - |u - F| / t) against the centre u, in
// single precision.  The sums follow one pinned order so that every build
// and every entry gives the same bits: eight lane accumulators, lane j
// taking neighbours 8i + j (window order, row-major), added in lane order
// 0 .. 7, then the remaining neighbours one by one.  t must not be 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lissar {

// Strides in samples.
using BlurFn = void (*)(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                        int height, int radius, float t);

enum class KernelLevel { Reference = 0, Avx2 = 1 };
inline constexpr int kKernelLevels = 2;
const char *kernel_level_name(KernelLevel level);

struct BlurKernels {
    BlurFn fn[2]; // [0 for 8-bit, 1 for 16-bit samples]
    KernelLevel level[2];
    BlurFn get(int bytes_per_sample) const { return fn[bytes_per_sample - 1]; }
};

BlurKernels init_blur_kernels(KernelLevel limit = KernelLevel::Avx2);

// The best level, or the reference when FH_SCALAR_KERNELS is set to a
// non-empty value other than "0".
KernelLevel default_kernel_level();

// Reference kernels.
void blurPlane8(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width, int height,
                int radius, float t);
void blurPlane16(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                 int height, int radius, float t);

namespace avx2 {
void blurPlane8(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width, int height,
                int radius, float t);
void blurPlane16(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                 int height, int radius, float t);
} // namespace avx2

} // namespace lissar
