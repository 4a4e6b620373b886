// Weighting windows for overlapping blocks.  Neighbouring windows add up to
// one on every shared sample, so a grid of blocks multiplied by their
// windows and summed is a seamless blend.
#pragma once

#include <cstdint>
#include <vector>

class OverlapWindows {
public:
    // n x m block, overlaps ox (horizontal) and oy (vertical).  0 <= ox < n
    // and 0 <= oy < m are the caller's to guarantee.
    OverlapWindows(int n, int m, int ox, int oy);

    int blockWidth() const { return blockWidth_; }
    int blockHeight() const { return blockHeight_; }
    int overlapX() const { return overlapX_; }
    int overlapY() const { return overlapY_; }
    int windowSize() const { return windowSize_; }

    // Window k = h + 3*v, row-major with row length blockWidth().  Values
    // carry a factor 2048 that Overlaps_C (1/64) and ToPixels (1/32) cancel.
    const double *window(int k) const { return windows_.data() + static_cast<std::size_t>(k) * windowSize_; }

    const std::vector<double> &hMiddle() const { return hMiddle_; }
    const std::vector<double> &hFirst() const { return hFirst_; }
    const std::vector<double> &hLast() const { return hLast_; }
    const std::vector<double> &vMiddle() const { return vMiddle_; }
    const std::vector<double> &vFirst() const { return vFirst_; }
    const std::vector<double> &vLast() const { return vLast_; }

private:
    int blockWidth_, blockHeight_, overlapX_, overlapY_, windowSize_;
    std::vector<double> windows_;
    std::vector<double> hMiddle_, hFirst_, hLast_;
    std::vector<double> vMiddle_, vFirst_, vLast_;
};

// Which of the nine windows the block in column bx, row by of a
// columns x rows grid uses.  A lone column or row counts as the last one.
inline int OverlapWindowIndex(int bx, int by, int columns, int rows) {
    const int h = bx == columns - 1 ? 2 : (bx == 0 ? 0 : 1);
    const int v = by == rows - 1 ? 2 : (by == 0 ? 0 : 1);
    return h + 3 * v;
}
