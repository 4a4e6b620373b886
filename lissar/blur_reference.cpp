/*
 * Computes a plane sample by sample through blur_pixel, with two entry points that differ only in
 * sample type.
 */
#include "blur_kernels.hpp"
#include "blur_pixel.hpp"

namespace lissar {

namespace {

// The planes must not overlap, because later windows still read source samples whose outputs are
// already written.
template <typename T>
void blur_plane(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width, int height,
                int radius, float t) {
    // The strides count samples, so indexing waits for the cast: at 16 bits a stride of 100 moves
    // 200 bytes.
    const T *s = reinterpret_cast<const T *>(src);
    T *d = reinterpret_cast<T *>(dst);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d[dst_stride * y + x] = T(blur_pixel<T>(s, src_stride, width, height, x, y, radius, t));
}

} // namespace

void blurPlane8(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width, int height,
                int radius, float t) {
    blur_plane<uint8_t>(src, src_stride, dst, dst_stride, width, height, radius, t);
}

void blurPlane16(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                 int height, int radius, float t) {
    blur_plane<uint16_t>(src, src_stride, dst, dst_stride, width, height, radius, t);
}

} // namespace lissar
