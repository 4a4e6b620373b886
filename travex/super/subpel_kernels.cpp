// The reference half-pixel and averaging kernels.
#include "super/pyramid_kernels.h"
#include "super/subpel_kernel_bodies.h"

// Each wrapper hands its arguments unchanged to the function of the same name in the bodies
// namespace. The bodies:: qualifier is essential: without it the call would find the wrapper
// itself and recurse without end.
void HorizontalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                        int height) {
    bodies::HorizontalBilinear(dst, src, dstPitch, srcPitch, width, height);
}
void VerticalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height) {
    bodies::VerticalBilinear(dst, src, dstPitch, srcPitch, width, height);
}
// The destination pitch comes before the source pitch here and in the forwarded call. Both are
// ptrdiff_t, as width and height are both int, so a swapped pair would compile without a warning.
void DiagonalBilinear(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height) {
    bodies::DiagonalBilinear(dst, src, dstPitch, srcPitch, width, height);
}
void HorizontalBicubic(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                       int height) {
    bodies::HorizontalBicubic(dst, src, dstPitch, srcPitch, width, height);
}
void VerticalBicubic(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                     int height) {
    bodies::VerticalBicubic(dst, src, dstPitch, srcPitch, width, height);
}
void HorizontalWiener(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                      int height) {
    bodies::HorizontalWiener(dst, src, dstPitch, srcPitch, width, height);
}
void VerticalWiener(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width,
                    int height) {
    bodies::VerticalWiener(dst, src, dstPitch, srcPitch, width, height);
}
// One pitch serves dst, a and b, so the three planes must share the same row spacing. Planes with
// different strides cannot be averaged through this signature.
void AverageTwoPlanes(uint8_t *dst, const uint8_t *a, const uint8_t *b, ptrdiff_t pitch, int width, int height) {
    bodies::AverageTwoPlanes(dst, a, b, pitch, width, height);
}
