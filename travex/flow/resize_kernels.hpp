// The two passes of the bilinear block-grid resizer (SimpleResize), one
// scalar reference each, and the table the resizers read.
//
// Vertical pass: one output row of the block grid, blended from two source
// rows into a row of doubles.  Horizontal pass: that row, sampled at every
// output column.  Both blend as a·(1 − w) + b·w in double, and take a alone
// when w is 0 (b is then never read, so a weight-0 neighbour that is
// infinite or lies outside the grid cannot matter).  Faster versions do
// exactly these operations and give bit-identical results.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

// row[x] = a[x]·(1 − w) + b[x]·w for x in 0 … n − 1, in double.
template <typename T>
using ResizeVerticalFunction = void (*)(double *row, const T *a, const T *b, int n, double w);

// The output columns of a horizontal pass: per column the first source
// column and the weight of the one after it, and the runs of neighbouring
// columns that share their first source column (run k holds columns
// runStarts[k] … runStarts[k + 1] − 1; runStarts[runCount] = count).
struct ResizeColumns {
    const int *offsets;
    const double *weights;
    const int *runStarts;
    int runCount;
    int count;
};

// The runs of a column table, as ResizeColumns::runStarts lists them.
std::vector<int> ResizeColumnRuns(const std::vector<int> &offsets);

// dst[x] = row[offsets[x]]·(1 − weights[x]) + row[offsets[x] + 1]·weights[x]
// for every column x, stored as T.  row must hold one element more than the
// largest offset (fast versions may read it; its value never shows).
template <typename T>
using ResizeHorizontalFunction = void (*)(T *dst, const double *row, const ResizeColumns &columns);

// Bounds of the int horizontal pass: column x is clamped to upper − x·step,
// then to at least lower − x·step.  Every bound must fit in int.
struct ResizeClamp {
    int upper;
    int lower;
    int step;
};

// The int pass truncates toward zero, then clamps.
using ResizeHorizontalIntFunction = void (*)(int *dst, const double *row, const ResizeColumns &columns,
                                             ResizeClamp clamp);

template <typename T>
void ResizeVertical_C(double *row, const T *a, const T *b, int n, double w) {
    if (w == 0.0) {
        for (int x = 0; x < n; x++) row[x] = double(a[x]);
        return;
    }
    const double v = 1.0 - w;
    for (int x = 0; x < n; x++) row[x] = double(a[x]) * v + double(b[x]) * w;
}

inline double ResizeSample(const double *row, int offset, double w) {
    return w == 0.0 ? row[offset] : row[offset] * (1.0 - w) + row[offset + 1] * w;
}

template <typename T>
void ResizeHorizontal_C(T *dst, const double *row, const ResizeColumns &c) {
    for (int x = 0; x < c.count; x++) dst[x] = T(ResizeSample(row, c.offsets[x], c.weights[x]));
}

inline void ResizeHorizontalInt_C(int *dst, const double *row, const ResizeColumns &c, ResizeClamp clamp) {
    for (int x = 0; x < c.count; x++) {
        int v = int(ResizeSample(row, c.offsets[x], c.weights[x]));
        const int upper = clamp.upper - x * clamp.step;
        const int lower = clamp.lower - x * clamp.step;
        if (v > upper) v = upper;
        if (v < lower) v = lower;
        dst[x] = v;
    }
}

template <typename T>
struct ResizePasses {
    ResizeVerticalFunction<T> vertical;
    ResizeHorizontalFunction<T> horizontal;   // null for int, which clamps
};

struct ResizeKernelTables {
    ResizePasses<int> ints;
    ResizeHorizontalIntFunction horizontalInt;
    ResizePasses<float> floats;
    ResizePasses<double> doubles;

    template <typename T>
    const ResizePasses<T> &passes() const {
        if constexpr (std::is_same_v<T, int>) return ints;
        else if constexpr (std::is_same_v<T, float>) return floats;
        else return doubles;
    }
};

// The table a new filter instance takes (fh::kit::InstanceTable): the
// references with faster versions where the CPU has them, or the references
// alone while FH_SCALAR_KERNELS is set.  Filled once, on first use, and only
// read afterwards; call it at creation.
const ResizeKernelTables &ResizeKernels();
// The references alone, for checking the faster versions.
const ResizeKernelTables &ReferenceResizeKernels();
