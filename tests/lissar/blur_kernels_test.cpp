/*
 * Checks the blur kernels of each level the machine offers against the plain loop, then against
 * small planes whose results can be worked out by hand. Buffer holds a padded plane, run sends it
 * through the entry for its sample size, and plane() strips the padding so that results compare
 * directly. The parameterised suites take their levels from all_levels(), so the same expectations
 * bind the reference and the vector code. Thresholds passed to run are already multiplied by 2.5.
 */
#include "../kerno/test_seed.hpp"
#include "blur_kernels.hpp"
#include "blur_pixel.hpp"
#include "blur_plain_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using lissar::KernelLevel;

// A plane in a padded buffer (stride in samples, slack after each row).
struct Buffer {
    int w, h, bytes;
    // Counted in samples, not bytes, and declared before data because the constructor computes the
    // buffer size from it. Each row has five samples of padding.
    ptrdiff_t stride;
    std::vector<uint8_t> data;
    Buffer(int w_, int h_, int bytes_, uint8_t fill = 0)
        : w(w_), h(h_), bytes(bytes_), stride(ptrdiff_t(w_ + 5)), data(size_t(stride * h_ * bytes_), fill) {}
    int get(int x, int y) const {
        return bytes == 1 ? data[size_t(y * stride + x)]
                          : reinterpret_cast<const uint16_t *>(data.data())[size_t(y * stride + x)];
    }
    void set(int x, int y, int v) {
        if (bytes == 1) data[size_t(y * stride + x)] = uint8_t(v);
        else reinterpret_cast<uint16_t *>(data.data())[size_t(y * stride + x)] = uint16_t(v);
    }
    std::vector<int> plane() const {
        std::vector<int> p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.push_back(get(x, y));
        return p;
    }
};

// The output starts as 0x5A everywhere, padding included, so a caller can detect writes beyond a
// row.
Buffer run(const lissar::BlurKernels &k, const Buffer &src, int radius, float t) {
    Buffer dst(src.w, src.h, src.bytes, 0x5A);
    k.get(src.bytes)(src.data.data(), src.stride, dst.data.data(), dst.stride, src.w, src.h, radius, t);
    return dst;
}

// AVX2 is listed only if the kernel choice actually arrives at it, so a machine without it runs
// the reference tests alone.
std::vector<KernelLevel> all_levels() {
    std::vector<KernelLevel> levels{KernelLevel::Reference};
    if (lissar::init_blur_kernels().level[0] == KernelLevel::Avx2) levels.push_back(KernelLevel::Avx2);
    return levels;
}

struct PlaneCase {
    int bytes, w, h, radius;
    float t; // threshold * 2.5
};
const float kInf = std::numeric_limits<float>::infinity();
// Some planes are smaller than the window, such as 3x2 at radius 2, so clamping happens on both
// sides at once. The odd thresholds steer the weight 1 - |d| / t: infinity gives 1 everywhere,
// 1e-30 leaves only equal samples, -1e-30 gives huge weights for unequal ones. With NaN each
// weight becomes 0 and the centre sample is kept.
const PlaneCase kPlaneCases[] = {
    {1, 40, 9, 2, 13.75f}, {1, 23, 7, 1, 13.75f}, {1, 17, 5, 5, 40.0f},  {1, 16, 4, 0, 13.75f},
    {1, 9, 3, 3, 2.5f},     {1, 3, 2, 2, 13.75f},  {1, 1, 1, 4, 13.75f},  {1, 30, 6, 2, -7.5f},
    {1, 25, 4, 1, kInf},    {1, 26, 5, 2, 1e-30f}, {1, 27, 4, 2, -1e-30f}, {2, 41, 8, 2, 3000.0f},
    {2, 33, 6, 4, 200.0f},  {2, 12, 3, 1, 13.75f}, {2, 28, 5, 2, -1e-30f}, {2, 20, 4, 3, std::nanf("")},
};

class BlurAgainstPlainLoop : public testing::TestWithParam<KernelLevel> {};

// Every entry, the vector path included, equals the plain loop bit for
// bit, and nothing outside the plane is written.
TEST_P(BlurAgainstPlainLoop, EveryCase) {
    const auto k = lissar::init_blur_kernels(GetParam());
    std::mt19937 rng(test_seed());
    for (const PlaneCase &c : kPlaneCases) {
        const int max_sample = c.bytes == 1 ? 255 : 65535;
        // The padding of the source holds 0x77, so a kernel that read it instead of repeating the
        // edge column would get different sums.
        Buffer src(c.w, c.h, c.bytes, 0x77);
        // Values near each other, so many weights lie strictly between 0 and 1.
        std::uniform_int_distribution<int> base(0, max_sample), near(-20, 20);
        const int b = base(rng);
        // Three samples in four stay within 20 of the base; the rest may be up to 180 away, which
        // puts many of them past the smaller thresholds.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) src.set(x, y, std::clamp(b + near(rng) * (rng() % 4 ? 1 : 9), 0, max_sample));
        const Buffer dst = run(k, src, c.radius, c.t);
        EXPECT_EQ(dst.plane(), plain::blur(src.plane(), c.w, c.h, c.radius, c.t, max_sample))
            << lissar::kernel_level_name(GetParam()) << " bytes " << c.bytes << " plane " << c.w << "x" << c.h
            << " radius " << c.radius << " t " << c.t;
        for (int y = 0; y < c.h; ++y)
            for (ptrdiff_t x = c.w; x < dst.stride; ++x)
                ASSERT_EQ(dst.data[size_t((y * dst.stride + x) * c.bytes)], 0x5A) << "wrote past the row";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BlurAgainstPlainLoop, testing::ValuesIn(all_levels()),
                         [](const auto &info) { return std::string(lissar::kernel_level_name(info.param)); });

// If the faster level quietly pointed at the reference functions, the comparison with the plain
// loop would still pass; this test would not.
TEST(BlurKernels, FasterEntriesAreOtherCode) {
    const auto ref = lissar::init_blur_kernels(KernelLevel::Reference);
    const auto best = lissar::init_blur_kernels();
    if (best.level[0] == KernelLevel::Reference) GTEST_SKIP() << "no AVX2 on this machine";
    EXPECT_NE(best.fn[0], ref.fn[0]);
    EXPECT_NE(best.fn[1], ref.fn[1]);
}

TEST(BlurWeight, FallsLinearlyToZeroAtTwoAndAHalfThresholds) {
    // t is 13.75, so a difference of 5.5 gives 1 - 5.5 / 13.75 = 0.6. At 13.75 the weight is
    // exactly 0, and at 14 it would be negative and is cut to 0.
    const float t = 5.5f * 2.5f;
    EXPECT_FLOAT_EQ(lissar::blur_weight(100.0f, 105.5f, t), 0.6f);
    EXPECT_EQ(lissar::blur_weight(100.0f, 100.0f, t), 1.0f);
    EXPECT_EQ(lissar::blur_weight(100.0f, 113.75f, t), 0.0f);
    EXPECT_EQ(lissar::blur_weight(100.0f, 86.0f, t), 0.0f);
    EXPECT_GT(lissar::blur_weight(100.0f, 107.0f, -2.0f), 1.0f); // negative thresholds grow with the difference
}

class BlurEdgeCases : public testing::TestWithParam<KernelLevel> {
protected:
    lissar::BlurKernels k = lissar::init_blur_kernels(GetParam());
};

TEST_P(BlurEdgeCases, RadiusZeroAndConstantPlanesKeepTheirValues) {
    Buffer src(19, 6, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 19; ++x) src.set(x, y, (x * 37 + y * 11) % 256);
    EXPECT_EQ(run(k, src, 0, 13.75f).plane(), src.plane());
    for (int bytes : {1, 2})
        for (int radius : {1, 2, 6}) {
            // Equal samples all weigh 1, so the mean must return the value itself. Even 169
            // samples of 40000 add up to 6760000, below 2 to the power 24, so the float sums stay
            // exact.
            Buffer flat(21, 9, bytes);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 21; ++x) flat.set(x, y, bytes == 1 ? 77 : 40000);
            EXPECT_EQ(run(k, flat, radius, 13.75f).plane(), flat.plane()) << bytes << " " << radius;
        }
}

TEST_P(BlurEdgeCases, NeighbourWeights) {
    // Two samples, radius 1: the window of x = 0 reads column 0 six times
    // and column 1 three times.
    struct Row {
        int right, want_left;
    };
    // At 105 the weight is 1 - 5 / 13.75, about 0.636, and (600 + 3 * 0.636 * 105) / (6 + 3 *
    // 0.636) is about 101.2, cut to 101. At 114 the difference of 14 exceeds 13.75, so the right
    // column drops out. At 110 the weight is about 0.273 and the mean again 101.2.
    for (const Row row : {Row{105, 101}, Row{114, 100}, Row{110, 101}}) {
        Buffer src(2, 1, 1);
        src.set(0, 0, 100);
        src.set(1, 0, row.right);
        EXPECT_EQ(run(k, src, 1, 13.75f).get(0, 0), row.want_left) << row.right;
    }
}

TEST_P(BlurEdgeCases, StepEdges) {
    struct Row {
        int height;
        bool survives;
    };
    // A step of 100 gives weight 0 across the edge, so both sides keep their values. A step of 5
    // weighs about 0.636: at x = 11 two of five columns lie beyond the edge and lift the result to
    // about 51.5, stored as 51.
    for (const Row row : {Row{100, true}, Row{5, false}}) {
        Buffer src(24, 10, 1);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 24; ++x) src.set(x, y, x < 12 ? 50 : 50 + row.height);
        const Buffer out = run(k, src, 2, 13.75f);
        if (row.survives) EXPECT_EQ(out.plane(), src.plane());
        else {
            EXPECT_GT(out.get(11, 5), 50);
            EXPECT_LT(out.get(12, 5), 55);
            EXPECT_EQ(out.get(0, 5), 50); // far from the edge nothing changes
        }
    }
}

TEST_P(BlurEdgeCases, CornerRepeatsTheFirstRowAndColumn) {
    // With weights 1 everywhere, pixel (0, 0) at radius 2 averages 25
    // positions, 9 of which (x, y in -2 .. 0) read the corner.
    Buffer src(6, 6, 1);
    // The other samples are 0 from the buffer's fill, so the result is 900 / 25 = 36.
    src.set(0, 0, 100);
    EXPECT_EQ(run(k, src, 2, kInf).get(0, 0), 36);
}

TEST_P(BlurEdgeCases, MeansAreTruncated) {
    // One row: every window row is the same five columns, mean 99.8.
    Buffer src(5, 1, 1);
    for (int x = 0; x < 5; ++x) src.set(x, 0, x == 4 ? 99 : 100);
    EXPECT_EQ(run(k, src, 2, kInf).get(2, 0), 99);
}

INSTANTIATE_TEST_SUITE_P(Levels, BlurEdgeCases, testing::ValuesIn(all_levels()),
                         [](const auto &info) { return std::string(lissar::kernel_level_name(info.param)); });

} // namespace
