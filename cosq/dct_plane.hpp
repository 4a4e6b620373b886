// The plane kernel family of the DCT weighting: cut a plane into 8 x 8
// blocks (zero-padded at the right and bottom), transform each, weight its
// coefficients, transform back, clamp and store (integers truncated).
#pragma once

#include <cstddef>
#include <cstdint>

namespace cosq {

struct PlaneParams {
    double matrix[8][8]; // factor matrix
    double table[64];    // cosine table
    double low, high;    // clamp range of this plane
};

enum class SampleKind { U8 = 0, U16 = 1, F32 = 2 };

// Strides in bytes.
using DctPlaneFn = void (*)(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                            int height, const PlaneParams &params);

enum class KernelLevel { Reference = 0, Avx2 = 1 };
const char *kernel_level_name(KernelLevel level);

struct DctKernels {
    DctPlaneFn fn[3]; // by SampleKind
    KernelLevel level;
    DctPlaneFn get(SampleKind kind) const { return fn[int(kind)]; }
};

DctKernels init_dct_kernels(KernelLevel limit = KernelLevel::Avx2);

// The best level, or the reference when FH_SCALAR_KERNELS is set to a
// non-empty value other than "0".
KernelLevel default_kernel_level();

// Reference: whole-plane work buffers and the exported block operations.
template <typename T>
void dct_plane_reference(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                         int height, const PlaneParams &params);

namespace avx2 {
template <typename T>
void dct_plane(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width, int height,
               const PlaneParams &params);
}

// A clamped value stored as a sample.  NaN (possible only with overflowing
// factor products) stores as 0 in integer formats.
template <typename T> inline T store_sample(double v) {
    if constexpr (sizeof(T) == 4) return T(v);
    else return v == v ? T(int(v)) : T(0);
}

} // namespace cosq
