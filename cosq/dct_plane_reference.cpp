/*
 * Filters a plane through two double buffers of whole blocks: samples are widened into one, each
 * block is transformed into the other and back, and the result is clamped and stored. The
 * destination is written only after every block is done.
 */
#include "dct_ops.h"
#include "dct_plane.hpp"

#include <cstring>
#include <vector>

namespace cosq {

template <typename T>
void dct_plane_reference(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int width,
                         int height, const PlaneParams &params) {
    // Rounds up to whole blocks: 1921 becomes 1928, while 1920 stays.
    const ptrdiff_t step = (ptrdiff_t(width) + 7) / 8 * 8;
    const ptrdiff_t rows = (ptrdiff_t(height) + 7) / 8 * 8;
    // The zeros remain as padding wherever an edge block reaches past the plane.
    std::vector<double> spatial(size_t(step * rows), 0.0), freq(size_t(step * rows), 0.0);
    for (int y = 0; y < height; ++y) {
        const T *row = reinterpret_cast<const T *>(src + src_stride * y);
        for (int x = 0; x < width; ++x) spatial[size_t(step * y + x)] = double(row[x]);
    }
    for (ptrdiff_t by = 0; by < height; by += 8)
        for (ptrdiff_t bx = 0; bx < width; bx += 8) {
            double *s = spatial.data() + step * by + bx;
            double *f = freq.data() + step * by + bx;
            cdct(s, f, step, params.table);
            multiply(f, params.matrix, step);
            // The inverse overwrites the block's own samples, which cdct has already consumed;
            // blocks don't overlap, so neighbours are unaffected.
            cidct(f, s, step, params.table);
        }
    for (int y = 0; y < height; ++y) {
        T *row = reinterpret_cast<T *>(dst + dst_stride * y);
        for (int x = 0; x < width; ++x) {
            double v = spatial[size_t(step * y + x)];
            // Clamping precedes the truncating store: in 8 bits 260.3 becomes 255, and 99.9
            // becomes 99.
            clamp(&v, params.low, params.high);
            row[x] = store_sample<T>(v);
        }
    }
}

template void dct_plane_reference<uint8_t>(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, int, int, const PlaneParams &);
template void dct_plane_reference<uint16_t>(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, int, int, const PlaneParams &);
template void dct_plane_reference<float>(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, int, int, const PlaneParams &);

} // namespace cosq
