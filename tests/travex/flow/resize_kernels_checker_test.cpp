// Every entry of the resize kernel table against the scalar reference, bit
// for bit over the whole guarded output, and whole resizes of both tables.
#include "flow/resize_kernels.hpp"
#include "flow/simple_resize.hpp"
#include "plugin/scalar_kernels.h"
#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kGuard = 7;

// Output of n elements between guards of a marked value.
template <typename T>
struct Guarded {
    std::vector<T> data;
    explicit Guarded(int n) : data(size_t(n) + 2 * kGuard, T(-77)) {}
    T *out() { return data.data() + kGuard; }
    bool operator==(const Guarded &o) const {
        return std::memcmp(data.data(), o.data.data(), data.size() * sizeof(T)) == 0;
    }
};

template <typename T>
T Random(std::mt19937_64 &rng) {
    if constexpr (std::is_same_v<T, int>) return std::uniform_int_distribution<int>(-100000, 100000)(rng);
    else return T(std::uniform_real_distribution<double>(-300.0, 300.0)(rng));
}

// Offsets and weights as a resizer of srcWidth columns to n lays them out,
// with random columns (zero weights included) mixed in, which break runs up.
void ColumnTable(std::mt19937_64 &rng, int n, int srcWidth, std::vector<int> &offsets, std::vector<double> &weights) {
    const SimpleResize<double> r(n, 1, srcWidth, 1, 0, 0, 0);
    offsets = r.columnOffsets;
    weights = r.columnWeights;
    std::uniform_int_distribution<int> pick(0, 3);
    for (int x = 0; x < n; x++) {
        if (srcWidth < 2 || pick(rng) != 0) continue;
        offsets[size_t(x)] = std::uniform_int_distribution<int>(0, srcWidth - 2)(rng);
        weights[size_t(x)] = pick(rng) == 0 ? 0.0 : std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    }
}

// Widths around the vector width, and longer rows with a tail.
const int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 250};

template <typename T>
void CheckVertical(const char *name, ResizeVerticalFunction<T> fast, ResizeVerticalFunction<T> reference,
                   std::mt19937_64 &rng) {
    for (int n : kWidths)
        for (double w : {0.0, 0.125, 0.875, std::uniform_real_distribution<double>(0.0, 1.0)(rng)}) {
            // Rows that start one element past an aligned start.
            std::vector<T> a(size_t(n) + 1), b(size_t(n) + 1);
            for (size_t x = 0; x < a.size(); x++) a[x] = Random<T>(rng), b[x] = Random<T>(rng);
            Guarded<double> got(n), want(n);
            fast(got.out(), a.data() + 1, b.data() + 1, n, w);
            reference(want.out(), a.data() + 1, b.data() + 1, n, w);
            ASSERT_TRUE(got == want) << name << " n=" << n << " w=" << w;
        }
}

// With infiniteEdge the last block is infinite: it must not leak into the
// columns that take its neighbour alone (the int pass never sees one).
template <typename T, typename Call>
void CheckHorizontal(const std::string &name, std::mt19937_64 &rng, bool infiniteEdge, Call call) {
    for (int n : kWidths)
        for (int srcWidth : {1, 2, 3, 5, 17}) {
            std::vector<int> offsets;
            std::vector<double> weights;
            ColumnTable(rng, n, srcWidth, offsets, weights);
            std::vector<double> row(size_t(srcWidth) + 1, 0.0);
            for (int x = 0; x < srcWidth; x++) row[size_t(x)] = std::uniform_real_distribution<double>(-3e4, 3e4)(rng);
            // The resizers keep one zero after the row, as here.
            if (infiniteEdge && srcWidth > 1) row[size_t(srcWidth) - 1] = std::numeric_limits<double>::infinity();
            const std::vector<int> runs = ResizeColumnRuns(offsets);
            const ResizeColumns columns{offsets.data(), weights.data(), runs.data(), int(runs.size()) - 1, n};
            Guarded<T> got(n), want(n);
            call(got.out(), want.out(), row.data(), columns);
            ASSERT_TRUE(got == want) << name << " n=" << n << " src=" << srcWidth;
        }
}

TEST(ResizeKernels, FasterEntriesMatchTheReferenceBitForBit) {
    std::mt19937_64 rng(TestSeed());
    const ResizeKernelTables &t = ResizeKernels(), &ref = ReferenceResizeKernels();
    CheckVertical<int>("vertical_int", t.ints.vertical, ref.ints.vertical, rng);
    CheckVertical<float>("vertical_float", t.floats.vertical, ref.floats.vertical, rng);
    CheckVertical<double>("vertical_double", t.doubles.vertical, ref.doubles.vertical, rng);
    CheckHorizontal<float>("horizontal_float", rng, true,
                           [&](float *g, float *w, const double *row, const ResizeColumns &c) {
                               t.floats.horizontal(g, row, c);
                               ref.floats.horizontal(w, row, c);
                           });
    CheckHorizontal<double>("horizontal_double", rng, true,
                            [&](double *g, double *w, const double *row, const ResizeColumns &c) {
                                t.doubles.horizontal(g, row, c);
                                ref.doubles.horizontal(w, row, c);
                            });
    for (const ResizeClamp clamp : {ResizeClamp{199, 0, 2}, ResizeClamp{30, -40, 0}, ResizeClamp{5000, -3, 4},
                                    ResizeClamp{-1, -20000, 1}}) {
        CheckHorizontal<int>("horizontal_int step " + std::to_string(clamp.step), rng, false,
                             [&](int *g, int *w, const double *row, const ResizeColumns &c) {
                                 t.horizontalInt(g, row, c, clamp);
                                 ref.horizontalInt(w, row, c, clamp);
                             });
    }
}

TEST(ResizeKernels, TheTableInUseHasFasterEntriesWhereTheCpuHasThem) {
    const ResizeKernelTables &t = ResizeKernels(), &ref = ReferenceResizeKernels();
    EXPECT_EQ(&ResizeKernels(), &t) << "the table is filled once";
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2: the references are the table";
    if (travex::ScalarKernelsForced()) GTEST_SKIP() << "FH_SCALAR_KERNELS set";
    EXPECT_NE(t.horizontalInt, ref.horizontalInt);
    EXPECT_NE(t.floats.horizontal, ref.floats.horizontal);
    EXPECT_NE(t.doubles.horizontal, ref.doubles.horizontal);
    EXPECT_NE(t.ints.vertical, ref.ints.vertical);
}

// Whole resizes through the table in use and through the references, on
// grids of random vectors and sizes, with pitches wider than the rows.
TEST(ResizeKernels, WholeResizesMatchTheReferenceResizer) {
    std::mt19937_64 rng(TestSeed() + 1);
    std::uniform_int_distribution<int> size(1, 40), vec(-400, 400);
    for (int round = 0; round < 40; round++) {
        const int sw = size(rng), sh = size(rng), dw = sw * size(rng) / 4 + 1, dh = sh * size(rng) / 4 + 1;
        const int pel = 1 << (round % 3);
        const SimpleResize<int> fast(dw, dh, sw, sh, dw, dh, pel);
        const SimpleResize<int> reference(dw, dh, sw, sh, dw, dh, pel, ReferenceResizeKernels());
        const SimpleResize<float> fastF(dw, dh, sw, sh, 0, 0, 0);
        const SimpleResize<float> referenceF(dw, dh, sw, sh, 0, 0, 0, ReferenceResizeKernels());
        const int sp = sw + 3, dp = dw + 5;
        std::vector<int> grid(size_t(sp) * sh);
        std::vector<float> gridF(grid.size());
        for (size_t i = 0; i < grid.size(); i++) grid[i] = vec(rng), gridF[i] = float(grid[i]) / 7.0f;
        for (bool horizontal : {true, false}) {
            std::vector<int> a(size_t(dp) * dh, -9), b(a);
            fast.Resize(a.data(), dp, grid.data(), sp, horizontal);
            reference.Resize(b.data(), dp, grid.data(), sp, horizontal);
            ASSERT_EQ(a, b) << sw << "x" << sh << " to " << dw << "x" << dh << " pel " << pel;
        }
        std::vector<float> a(size_t(dp) * dh, -9.0f), b(a);
        fastF.Resize(a.data(), dp, gridF.data(), sp);
        referenceF.Resize(b.data(), dp, gridF.data(), sp);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << sw << "x" << sh;
    }
}

} // namespace
