// SimpleResize: the bilinear resizer that enlarges a block-grid plane (one
// value per block) to picture size.  Output pixel centres map onto block
// centres; beyond the first and last block centres the values are held.
//
// Built once at filter creation, read-only afterwards: any number of
// get-frame calls may use one resizer at once.
//
//   SimpleResize<int> luma(width, height, blockCountX, blockCountY, width, height, pel);
//   luma.Resize(fieldX, fieldPitch, smallX, smallPitch, true);    // horizontal components
//   luma.Resize(fieldY, fieldPitch, smallY, smallPitch, false);   // vertical components
//   SimpleResize<double> mask(width, height, blockCountX, blockCountY, 0, 0, 0);
//   mask.Resize(pixelMask, maskPitch, smallMask, blockCountX);
//
// Pitches are in elements.  The caller guarantees dstHeight rows of dstWidth
// elements at dst, and srcHeight rows of srcWidth elements at src.
#pragma once

#include "flow/resize_kernels.hpp"

#include <cstddef>
#include <type_traits>
#include <vector>

template <typename T>
class SimpleResize {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
    // limitWidth, limitHeight and pel clamp int vectors (give 0, 0, 0 for
    // float and double).  Sizes must be at least 1; limit·pel plus
    // dstWidth·pel and dstHeight·pel must fit in int.  Throws
    // std::invalid_argument otherwise.
    SimpleResize(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int limitWidth, int limitHeight, int pel);
    // The same with a given kernel table (the checker's references).
    SimpleResize(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int limitWidth, int limitHeight, int pel,
                 const ResizeKernelTables &kernels);

    // Int vectors in 1/pel pixel units.  Each value is interpolated in
    // double, truncated toward zero and clamped so that the pixel's own
    // position plus the vector stays inside the picture: with horizontal,
    // x·pel + v in 0 … limitWidth·pel − 1 for output column x; otherwise
    // y·pel + v in 0 … limitHeight·pel − 1 for output row y.
    void Resize(int *dst, ptrdiff_t dstPitch, const int *src, ptrdiff_t srcPitch, bool horizontal) const
        requires std::is_same_v<T, int>;

    // Float and double planes: interpolated in double, stored as T, no clamp.
    void Resize(T *dst, ptrdiff_t dstPitch, const T *src, ptrdiff_t srcPitch) const
        requires(!std::is_same_v<T, int>);

    int dstWidth;
    int dstHeight;
    int srcWidth;
    int srcHeight;
    int limitWidth;
    int limitHeight;
    int pel;
    // Per output row (column): the first source row (column) and the weight
    // of the one after it.  A weight of 0 means the first alone, and the one
    // after it is never read; at the edges the offset is the edge sample's
    // own (0 or srcWidth − 1) with weight 0.
    std::vector<int> rowOffsets;
    std::vector<double> rowWeights;
    std::vector<int> columnOffsets;
    std::vector<double> columnWeights;

private:
    ResizeColumns columns() const {
        return {columnOffsets.data(), columnWeights.data(), columnRuns_.data(), int(columnRuns_.size()) - 1,
                dstWidth};
    }

    template <typename Horizontal>
    void ResizeRows(T *dst, ptrdiff_t dstPitch, const T *src, ptrdiff_t srcPitch, Horizontal &&horizontal) const;

    const ResizePasses<T> *passes_;
    ResizeHorizontalIntFunction horizontalInt_;
    std::vector<int> columnRuns_;
};

extern template class SimpleResize<int>;
extern template class SimpleResize<float>;
extern template class SimpleResize<double>;
