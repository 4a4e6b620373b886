// The reference halving kernels.
#include "super/pyramid_kernels.h"
#include "super/reduce_kernel_bodies.h"

// Gives the header's declaration an external definition; the work is done by the internal copy
// built with this unit's flags.
void RB2BoxAverage(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int dstWidth,
                   int dstHeight) {
    // The bodies prefix is essential: the bare name would find this function itself and recurse.
    bodies::RB2BoxAverage(dst, src, dstPitch, srcPitch, dstWidth, dstHeight);
}
void RB2FilteredVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                         int dstHeight) {
    // dstHeight must be at least 1, because row 0 is written first and unchecked.
    bodies::RB2FilteredVertical(dst, src, dstPitch, srcPitch, srcWidth, dstHeight);
}
void RB2BilinearFilteredVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                 int srcWidth, int dstHeight) {
    bodies::RB2BilinearFilteredVertical(dst, src, dstPitch, srcPitch, srcWidth, dstHeight);
}
// srcWidth counts intermediate columns, twice the final width, as no column has been dropped yet.
void RB2QuadraticVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                          int dstHeight) {
    bodies::RB2QuadraticVertical(dst, src, dstPitch, srcPitch, srcWidth, dstHeight);
}
// At dstHeight 1 or 2 each row is an edge row, so the six taps go unused and the result equals
// that of the quadratic step.
void RB2CubicVertical(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int srcWidth,
                      int dstHeight) {
    bodies::RB2CubicVertical(dst, src, dstPitch, srcPitch, srcWidth, dstHeight);
}
// On entry each row must hold 2·dstWidth valid floats from the vertical step; those from dstWidth
// on are left stale.
void RB2FilteredHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    bodies::RB2FilteredHorizontalInplace(plane, pitch, dstWidth, height);
}
void RB2BilinearFilteredHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    bodies::RB2BilinearFilteredHorizontalInplace(plane, pitch, dstWidth, height);
}
void RB2QuadraticHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    bodies::RB2QuadraticHorizontalInplace(plane, pitch, dstWidth, height);
}
void RB2CubicHorizontalInplace(uint8_t *plane, ptrdiff_t pitch, int dstWidth, int height) {
    bodies::RB2CubicHorizontalInplace(plane, pitch, dstWidth, height);
}
