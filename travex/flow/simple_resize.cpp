/*
 * Resizes a plane bilinearly in two passes driven by tables worked out once. The constructor
 * checks the sizes and fills an offset and a weight per output row and column. Each Resize call
 * then has ResizeRows blend two source rows into a one-row buffer of doubles, which a horizontal
 * kernel stretches to the output width. The buffer belongs to the call, so concurrent calls share
 * only the tables.
 */
#include "flow/simple_resize.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// Centre-aligned positions: output i sits at (i + 0.5)·src / dst in source
// samples, whose centres lie at k + 0.5.
void FillAxis(int dst, int src, std::vector<int> &offsets, std::vector<double> &weights) {
    // With dst 4 and src 2, p is 0.25, 0.75, 1.25 and 1.75, giving offsets 0, 0, 0, 1 and weights
    // 0, 0.25, 0.75, 0.
    offsets.resize(size_t(dst));
    weights.resize(size_t(dst));
    for (int i = 0; i < dst; i++) {
        const double p = (i + 0.5) * src / dst;
        int offset = 0;
        double weight = 0.0;
        if (p <= 0.5) {
            offset = 0;
        } else if (p >= src - 0.5) {
            offset = src - 1;
        } else {
            // Here p − 0.5 lies strictly between 0 and src − 1, so truncation rounds down and
            // offset + 1 is still a valid sample.
            offset = int(p - 0.5);
            weight = p - 0.5 - offset;
        }
        offsets[size_t(i)] = offset;
        weights[size_t(i)] = weight;
    }
}

bool FitsInt(int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

// Rows up to this many block columns use a buffer on the stack.
constexpr int kStackRow = 2048;

} // namespace

template <typename T>
SimpleResize<T>::SimpleResize(int dstWidth_, int dstHeight_, int srcWidth_, int srcHeight_, int limitWidth_,
                              int limitHeight_, int pel_)
    : SimpleResize(dstWidth_, dstHeight_, srcWidth_, srcHeight_, limitWidth_, limitHeight_, pel_, ResizeKernels()) {}

template <typename T>
SimpleResize<T>::SimpleResize(int dstWidth_, int dstHeight_, int srcWidth_, int srcHeight_, int limitWidth_,
                              int limitHeight_, int pel_, const ResizeKernelTables &kernels)
    : dstWidth(dstWidth_), dstHeight(dstHeight_), srcWidth(srcWidth_), srcHeight(srcHeight_),
      limitWidth(limitWidth_), limitHeight(limitHeight_), pel(pel_), passes_(&kernels.passes<T>()),
      horizontalInt_(kernels.horizontalInt) {
    if (dstWidth < 1 || dstHeight < 1 || srcWidth < 1 || srcHeight < 1)
        throw std::invalid_argument("SimpleResize: sizes must be at least 1");
    // The clamp bounds of the int pass run from limit·pel − 1 down to
    // −(dst − 1)·pel.
    const int64_t p = pel;
    // Computed in 64 bits because Resize later forms limit·pel and y·pel in plain int, where an
    // overflow would be undefined.
    if (!FitsInt(int64_t(limitWidth) * p + int64_t(dstWidth) * p) ||
        !FitsInt(int64_t(limitHeight) * p + int64_t(dstHeight) * p) || !FitsInt(-int64_t(dstWidth) * p) ||
        !FitsInt(-int64_t(dstHeight) * p))
        throw std::invalid_argument("SimpleResize: limits too large");
    FillAxis(dstHeight, srcHeight, rowOffsets, rowWeights);
    FillAxis(dstWidth, srcWidth, columnOffsets, columnWeights);
    // Derived from columnOffsets, so it has to follow the FillAxis call that fills them.
    columnRuns_ = ResizeColumnRuns(columnOffsets);
}

template <typename T>
template <typename Horizontal>
void SimpleResize<T>::ResizeRows(T *dst, ptrdiff_t dstPitch, const T *src, ptrdiff_t srcPitch,
                                 Horizontal &&horizontal) const {
    double stackRow[kStackRow];
    std::vector<double> heapRow;
    double *row = stackRow;
    // The extra slot counts too: 2047 source columns still fit on the stack, 2048 go to the heap.
    if (srcWidth + 1 > kStackRow) {
        heapRow.resize(size_t(srcWidth) + 1);
        row = heapRow.data();
    }
    // Read (with weight 0) by the fast horizontal passes at the right edge.
    row[srcWidth] = 0.0;
    for (int y = 0; y < dstHeight; y++) {
        const double w = rowWeights[size_t(y)];
        const T *a = src + srcPitch * rowOffsets[size_t(y)];
        // A zero weight passes the same row twice, since on the last source row a + srcPitch would
        // point past the plane.
        passes_->vertical(row, a, w == 0.0 ? a : a + srcPitch, srcWidth, w);
        horizontal(dst + dstPitch * y, row, y);
    }
}

template <typename T>
void SimpleResize<T>::Resize(int *dst, ptrdiff_t dstPitch, const int *src, ptrdiff_t srcPitch, bool horizontal) const
    requires std::is_same_v<T, int>
{
    // clang 14 also instantiates this member for the other explicit
    // instantiations, whatever the constraint says; the body is for int only.
    if constexpr (std::is_same_v<T, int>) {
        ResizeRows(dst, dstPitch, src, srcPitch, [&](int *out, const double *row, int y) {
            // Vertical bounds are constant along a row, so y is folded in here: limitHeight 4, pel
            // 2 and y 1 give −2 to 5. Horizontal bounds depend on the column, so they start at
            // column 0 and pass pel along.
            const ResizeClamp clamp = horizontal ? ResizeClamp{limitWidth * pel - 1, 0, pel}
                                                 : ResizeClamp{limitHeight * pel - 1 - y * pel, -y * pel, 0};
            horizontalInt_(out, row, columns(), clamp);
        });
    }
}

template <typename T>
void SimpleResize<T>::Resize(T *dst, ptrdiff_t dstPitch, const T *src, ptrdiff_t srcPitch) const
    requires(!std::is_same_v<T, int>)
{
    ResizeRows(dst, dstPitch, src, srcPitch, [&](T *out, const double *row, int) {
        passes_->horizontal(out, row, columns());
    });
}

template class SimpleResize<int>;
template class SimpleResize<float>;
template class SimpleResize<double>;
