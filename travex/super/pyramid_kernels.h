// Kernels that build a pyramid: edge padding, half-pixel interpolation,
// two-tap averaging and halving.  All work on rows of 32-bit floats given by
// byte pointers and byte pitches; every output value is computed in double
// from the float inputs and rounded once to float; nothing is clamped.
//
// Each family has one reference implementation (declared here) and one entry
// in PyramidKernelTable, filled once by InitPyramidKernels.  Faster versions
// may replace entries there and must give bit-identical results.
#pragma once

#include <cstddef>
#include <cstdint>

// Every border pixel of the (width + 2·hpad) × (height + 2·vpad) area takes
// the value of the nearest content pixel; the content is unchanged.
void PadReferenceFrame(uint8_t *plane, ptrdiff_t pitch, int hpad, int vpad, int width, int height);

// Half-pixel kernels (dst, src, dstPitch, srcPitch, width, height).  dst and
// src do not overlap.  Near the right (bottom) edge, where the wider taps do
// not fit, a sample takes the two-tap average with its right (lower)
// neighbour, and the last column (row), which has no neighbour, is copied.
void HorizontalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                        int height);
void VerticalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height);
void DiagonalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height);
// Taps −1, 9, 9, −1 over 16, for x = 1 .. width − 4.
void HorizontalBicubic(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                       int height);
void VerticalBicubic(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                     int height);
// Taps 1, −5, 20, 20, −5, 1 over 32, for x = 2 .. width − 5.
void HorizontalWiener(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height);
void VerticalWiener(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                    int height);

// dst = (a + b)·0.5 per sample; a, b and dst share one pitch.
void AverageTwoPlanes(uint8_t *dst, const uint8_t *a, const uint8_t *b, ptrdiff_t pitch, int width, int height);

// Vertical halving steps (dst, src, dstPitch, srcPitch, srcWidth = 2·w,
// dstHeight): each destination row receives 2·w intermediate values.
void RB2FilteredVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                         int dstHeight);
void RB2BilinearFilteredVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                 int srcWidth, int dstHeight);
void RB2QuadraticVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                          int dstHeight);
void RB2CubicVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                      int dstHeight);
// Horizontal halving steps in place (plane, pitch, dstWidth, height): each
// row holds 2·dstWidth intermediate values on entry, the result in its first
// dstWidth values on exit.
void RB2FilteredHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height);
void RB2BilinearFilteredHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height);
void RB2QuadraticHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height);
void RB2CubicHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height);
// rfilter 0 in one step: the mean of each 2×2 block.
void RB2BoxAverage(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int dstWidth,
                   int dstHeight);

using PadKernel = void (*)(uint8_t *plane, ptrdiff_t pitch, int hpad, int vpad, int width, int height);
using SubPelKernel = void (*)(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                              int height);
using AverageKernel = void (*)(uint8_t *dst, const uint8_t *a, const uint8_t *b, ptrdiff_t pitch, int width,
                               int height);
// A whole halving: content of 2·dstWidth × 2·dstHeight into dstWidth × dstHeight.
using ReduceKernel = void (*)(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                              int dstWidth, int dstHeight);

enum class Interpolation { Bilinear = 0, Bicubic = 1, Wiener = 2 };
inline constexpr int kReduceFilterCount = 5;

struct PyramidKernelTable {
    PadKernel pad;
    SubPelKernel horizontal[3];  // by Interpolation
    SubPelKernel vertical[3];    // by Interpolation
    SubPelKernel diagonalBilinear;
    AverageKernel average;
    ReduceKernel reduce[kReduceFilterCount];  // by rfilter
};

// Fills the table with the reference kernels.
void InitPyramidKernels(PyramidKernelTable &table);
// The table a new filter instance takes (fh::kit::InstanceTable): the
// references, then the fastest versions the CPU runs, unless
// FH_SCALAR_KERNELS forces the references.  Filled once, on first use.
const PyramidKernelTable &PyramidKernels();
