/*
 * Builds six plane operations from an erosion or dilation kernel, picked by sample size, and a
 * per-sample subtraction. Single passes go straight from source to destination, while Open and
 * Close put their first result in the workspace's plane. The hats let Open or Close fill the
 * destination, then subtract in place, so they still need the source unchanged after that step.
 */
#include "plane_ops.hpp"

#include <vector>

namespace kerno {

namespace {

// With 8 bits this is (1 << 8) - 1 = 255; the shift is done in int, so the depth must stay below
// 31.
int max_value(const KernoInstance *d) { return (1 << d->vi.format.bitsPerSample) - 1; }

void morph(MorphOp op, const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
           const KernoInstance *d, MorphWorkspace &work) {
    const int bytes = d->vi.format.bytesPerSample;
    d->kernels.get(op, bytes)(src, dst, width, height, stride, d->plan, max_value(d), work);
}

void morph(MorphOp op, const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
           const KernoInstance *d) {
    // The handle from Take() is a temporary that lives to the end of this statement, so the
    // workspace is held for the whole kernel call.
    morph(op, src, dst, width, height, stride, d, *d->workspaces.Take());
}

// dst = max(a - b, 0) per sample.
template <typename T>
void subtract_floor_zero(const uint8_t *a, const uint8_t *b, uint8_t *dst, int width, int height, ptrdiff_t stride) {
    for (int y = 0; y < height; ++y) {
        const T *ra = reinterpret_cast<const T *>(a + stride * y);
        const T *rb = reinterpret_cast<const T *>(b + stride * y);
        T *rd = reinterpret_cast<T *>(dst + stride * y);
        // Comparing first keeps the unsigned result from wrapping: 10 - 12 stored in 8 bits would
        // be 254 instead of 0.
        for (int x = 0; x < width; ++x) rd[x] = ra[x] > rb[x] ? T(ra[x] - rb[x]) : T(0);
    }
}

void subtract(const uint8_t *a, const uint8_t *b, uint8_t *dst, int width, int height, ptrdiff_t stride,
              const KernoInstance *d) {
    if (d->vi.format.bytesPerSample == 1) subtract_floor_zero<uint8_t>(a, b, dst, width, height, stride);
    else subtract_floor_zero<uint16_t>(a, b, dst, width, height, stride);
}

void two_passes(MorphOp first, MorphOp second, const uint8_t *src, uint8_t *dst, int width, int height,
                ptrdiff_t stride, const KernoInstance *d) {
    // One workspace serves both passes and must be held until the second ends, because the
    // intermediate plane lives in it.
    const auto work = d->workspaces.Take();
    std::vector<uint8_t> &between = work->plane;
    if (between.size() < size_t(stride) * size_t(height)) between.resize(size_t(stride) * size_t(height));
    morph(first, src, between.data(), width, height, stride, d, *work);
    morph(second, between.data(), dst, width, height, stride, d, *work);
}

} // namespace

void KernoDilate(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d) {
    morph(MorphOp::Max, src, dst, width, height, stride, d);
}

void KernoErode(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d) {
    morph(MorphOp::Min, src, dst, width, height, stride, d);
}

void KernoOpen(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d) {
    two_passes(MorphOp::Min, MorphOp::Max, src, dst, width, height, stride, d);
}

void KernoClose(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d) {
    two_passes(MorphOp::Max, MorphOp::Min, src, dst, width, height, stride, d);
}

void KernoTopHat(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d) {
    KernoOpen(src, dst, width, height, stride, d);
    // The destination is both operand and result here; this works because each sample is read
    // before the same position is written.
    subtract(src, dst, dst, width, height, stride, d);
}

void KernoBottomHat(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
                    const KernoInstance *d) {
    KernoClose(src, dst, width, height, stride, d);
    subtract(dst, src, dst, width, height, stride, d);
}

// An operation's number indexes both tables, so their entries must stay in the same order.
const char *const FilterNames[7] = {"Dilate", "Erode", "Open", "Close", "TopHat", "BottomHat", nullptr};
const FilterFunc FilterFuncs[7] = {KernoDilate, KernoErode, KernoOpen, KernoClose, KernoTopHat, KernoBottomHat,
                                   nullptr};

} // namespace kerno
