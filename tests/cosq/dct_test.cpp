/*
 * Checks the DCT plane filter and its helper functions at the kernel levels this machine offers.
 * params_for turns eight factors and a clamp range into kernel parameters, and run sends a padded
 * Buffer through the kernel chosen by sample type. The output is compared bit for bit with
 * written::filter, or held against block means, clamp limits and OpenCV's transform. The
 * parameterized suites take their levels from all_levels, so the reference code is tested
 * everywhere and the AVX2 code only where it is the default choice.
 */
#include "../kerno/test_seed.hpp"
#include "dct_ops.h"
#include "dct_plane.hpp"
#include "written_order.hpp"

#include <gtest/gtest.h>

#ifdef FH_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using cosq::KernelLevel;
using cosq::SampleKind;

const double kOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// The kernel reads both tables, so both are filled here: the matrix with the products f[v] * f[u]
// and the table with the cosines. low and high are the limits of the stored samples.
cosq::PlaneParams params_for(const double f[8], double low, double high) {
    cosq::PlaneParams p;
    fillFactors(f, p.matrix);
    fillLUT(p.table);
    p.low = low;
    p.high = high;
    return p;
}

// A plane in a padded buffer; samples of type T.
template <typename T> struct Buffer {
    int w, h;
    // Three spare samples end each row, so 12 samples of 16 bits take 30 bytes, of which 24 are
    // used. They start out as 0xC3, which lets a test notice writes beyond the row.
    ptrdiff_t stride; // bytes
    std::vector<uint8_t> data;
    Buffer(int w_, int h_) : w(w_), h(h_), stride(ptrdiff_t((w_ + 3) * sizeof(T))), data(size_t(stride * h_), 0xC3) {}
    T &at(int x, int y) { return reinterpret_cast<T *>(data.data() + stride * y)[x]; }
    T at(int x, int y) const { return reinterpret_cast<const T *>(data.data() + stride * y)[x]; }
    // The samples without the row padding, row after row, as written::filter expects them.
    std::vector<double> plane() const {
        std::vector<double> p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.push_back(double(at(x, y)));
        return p;
    }
};

// Decides by size alone: one byte is U8, two bytes U16 and anything else F32, so T must be one of
// the three sample types.
template <typename T> SampleKind kind() {
    return sizeof(T) == 1 ? SampleKind::U8 : sizeof(T) == 2 ? SampleKind::U16 : SampleKind::F32;
}

// The destination is new for each run and still holds the fill bytes wherever the kernel did not
// write. Strides are passed in bytes, not samples.
template <typename T>
Buffer<T> run(const cosq::DctKernels &k, const Buffer<T> &src, const cosq::PlaneParams &p) {
    Buffer<T> dst(src.w, src.h);
    k.get(kind<T>())(src.data.data(), src.stride, dst.data.data(), dst.stride, src.w, src.h, p);
    return dst;
}

// Converts an expected value the way the kernels must store it: narrowed to float, or truncated
// through int, so 99.7 becomes 99 and not 100.
template <typename T> T as_sample(double v) {
    if constexpr (sizeof(T) == 4) return T(v);
    else return T(int(v));
}

// The call without an argument picks the best level for this machine. AVX2 is listed only if it
// was picked, so the suites never ask for code the processor cannot run.
std::vector<KernelLevel> all_levels() {
    std::vector<KernelLevel> levels{KernelLevel::Reference};
    if (cosq::init_dct_kernels().level == KernelLevel::Avx2) levels.push_back(KernelLevel::Avx2);
    return levels;
}

struct Size2 {
    int w, h;
};
// Covers a single full block, planes smaller than a block, and wide rows with and without a
// remainder. For example, 33 is four blocks plus one column and 71 is eight blocks plus seven.
const Size2 kSizes[] = {{8, 8}, {12, 10}, {1, 1}, {7, 9}, {32, 8}, {33, 17}, {40, 16}, {71, 13}};

class WrittenOrder : public testing::TestWithParam<KernelLevel> {
protected:
    cosq::DctKernels k = cosq::init_dct_kernels(GetParam());

    // Compares the kernel with the recomputation over all sizes, three trials each. max_sample
    // bounds the input, while low and high bound the output.
    template <typename T> void check(int max_sample, double low, double high) {
        std::mt19937 rng(test_seed());
        std::uniform_real_distribution<double> factor(0.0, 2.0);
        for (const Size2 s : kSizes)
            for (int trial = 0; trial < 3; ++trial) {
                double f[8];
                // The first trial uses unit factors, the other two random ones from 0 up to 2,
                // which both damp and amplify.
                for (double &v : f) v = trial == 0 ? 1.0 : factor(rng);
                Buffer<T> src(s.w, s.h);
                std::uniform_int_distribution<int> sample(0, max_sample);
                // Float samples are fractions of max_sample, so 250 of 1000 gives 0.25. The chroma
                // test gets the same 0 .. 1 input, and its upper half therefore exercises the
                // clamp at 0.5.
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x)
                        src.at(x, y) = sizeof(T) == 4 ? T(double(sample(rng)) / max_sample) : T(sample(rng));
                const Buffer<T> out = run(k, src, params_for(f, low, high));
                const std::vector<double> want = written::filter(src.plane(), s.w, s.h, f, low, high);
                for (int y = 0; y < s.h; ++y) {
                    for (int x = 0; x < s.w; ++x) {
                        const T w = as_sample<T>(want[size_t(y * s.w + x)]);
                        // Compares bytes because == would let 0.0 pass for -0.0. The index is a
                        // byte offset: the row start plus x times the sample size.
                        ASSERT_EQ(std::memcmp(&w, &out.data[size_t(out.stride * y) + x * sizeof(T)], sizeof(T)), 0)
                            << cosq::kernel_level_name(GetParam()) << " " << sizeof(T) << "-byte plane " << s.w << "x"
                            << s.h << " trial " << trial << " at " << x << "," << y;
                    }
                    // The padding must still hold the fill value. A vector store that runs past
                    // the last sample would change it.
                    for (size_t b = size_t(s.w) * sizeof(T); b < size_t(out.stride); ++b)
                        ASSERT_EQ(out.data[size_t(out.stride * y) + b], 0xC3) << "wrote past the row";
                }
            }
    }
};

TEST_P(WrittenOrder, Bytes) { check<uint8_t>(255, 0, 255); }
// 10-bit samples in 16-bit words: the limit has to come from the parameters, since the type itself
// would allow 65535.
TEST_P(WrittenOrder, Words) { check<uint16_t>(1023, 0, 1023); }
TEST_P(WrittenOrder, Words16) { check<uint16_t>(65535, 0, 65535); }
TEST_P(WrittenOrder, Floats) { check<float>(1000, 0, 1); }
TEST_P(WrittenOrder, FloatChroma) { check<float>(1000, -0.5, 0.5); }

INSTANTIATE_TEST_SUITE_P(Levels, WrittenOrder, testing::ValuesIn(all_levels()),
                         [](const auto &info) { return std::string(cosq::kernel_level_name(info.param)); });

// Keeps the level comparison meaningful. If an AVX2 entry pointed at the reference function,
// WrittenOrder would pass while testing the same code twice.
TEST(DctKernels, FasterEntriesAreOtherCode) {
    const auto ref = cosq::init_dct_kernels(KernelLevel::Reference), best = cosq::init_dct_kernels();
    if (best.level == KernelLevel::Reference) GTEST_SKIP() << "no AVX2 on this machine";
    for (int i = 0; i < 3; ++i) EXPECT_NE(best.fn[i], ref.fn[i]);
}

TEST(DctOps, TablesAndClamp) {
    double t[64];
    fillLUT(t);
    // The table is indexed as 8 * x + u. Column u = 0 is cos(0), hence exactly 1, and for x = 1, u
    // = 2 the angle is (2 * 1 + 1) * 2 = 6 sixteenths of pi.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t[8 * x], 1.0);
    EXPECT_DOUBLE_EQ(t[8 * 1 + 2], std::cos(6 * pi / 16));
    EXPECT_EQ(c, 0.7071067811865476);
    const double f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double m[8][8];
    fillFactors(f, m);
    // Row 2 and column 7 hold f[2] * f[7] = 3 * 8 = 24.
    EXPECT_EQ(m[2][7], 24.0);
    double v = -3;
    // clamp returns the value as it was before and writes the limited one through the pointer, so
    // both results are checked: -3 comes back while v becomes 0.
    EXPECT_EQ(clamp(&v, 0, 10), -3.0);
    EXPECT_EQ(v, 0.0);
    v = 12;
    EXPECT_EQ(clamp(&v, 0, 10), 12.0);
    EXPECT_EQ(v, 10.0);
    v = 4;
    clamp(&v, 0, 10);
    EXPECT_EQ(v, 4.0);
}

// The row pass gives 8 * 10 / sqrt(8), about 28.28, and the column pass multiplies by sqrt(8)
// again, which makes 80. The other cosine sums cancel up to rounding, and the inverse has to
// restore 10.
TEST(DctOps, ConstantBlockHasOnlyItsDcCoefficient) {
    double t[64], block[64], coef[64];
    fillLUT(t);
    for (double &v : block) v = 10.0;
    cdct(block, coef, 8, t);
    EXPECT_NEAR(coef[0], 80.0, 1e-12);
    for (int k = 1; k < 64; ++k) EXPECT_NEAR(coef[k], 0.0, 1e-12) << k;
    cidct(coef, block, 8, t);
    for (double v : block) EXPECT_NEAR(v, 10.0, 1e-12);
}

class DctEdgeCases : public testing::TestWithParam<KernelLevel> {
protected:
    cosq::DctKernels k = cosq::init_dct_kernels(GetParam());
};

// The round trip through doubles can end a hair below the original integer, and truncation then
// drops it by one. An error upward is cut off again, so a difference of +1 is a failure.
TEST_P(DctEdgeCases, UnitFactorsReturnTheInputUpToTruncation) {
    std::mt19937 rng(test_seed());
    Buffer<uint8_t> src(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) src.at(x, y) = uint8_t(rng());
    const Buffer<uint8_t> out = run(k, src, params_for(kOnes, 0, 255));
    int lowered = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const int d = int(out.at(x, y)) - int(src.at(x, y));
            ASSERT_TRUE(d == 0 || d == -1) << x << "," << y << ": " << d;
            lowered += d != 0;
        }
    // Losing one now and then is accepted, but a kernel that lowers at least half of the 2048
    // samples has a systematic offset.
    EXPECT_LT(lowered, 64 * 32 / 2);
    EXPECT_EQ(cosq::store_sample<uint8_t>(99.99999999999999), 99);
}

TEST_P(DctEdgeCases, DcOnlyFactorsGiveBlockMeansOverZeroPadding) {
    // A 12 x 10 plane of 200 is processed as 16 x 16 with zeros: the right
    // blocks hold 4 real columns, the bottom ones 2 real rows.
    const double dc[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    Buffer<uint8_t> flat(12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) flat.at(x, y) = 200;
    const Buffer<uint8_t> out = run(k, flat, params_for(dc, 0, 255));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // The padding zeros count in the mean, as the sum is always divided by 64. That gives
            // 200 in the top left block, 100 in the top right, 50 in the bottom left and 25 in the
            // bottom right.
            const double mean = 200.0 * (x < 8 ? 8 : 4) * (y < 8 ? 8 : 2) / 64;
            EXPECT_NEAR(out.at(x, y), mean, 1.0) << x << "," << y;
            EXPECT_LE(out.at(x, y), mean) << "truncated, never rounded up";
        }
    // Float planes give the mean itself.
    std::mt19937 rng(test_seed());
    Buffer<float> noise(16, 8);
    // One sum per 8 x 8 block; x / 8 picks the block. Float output is not truncated, hence the
    // much tighter tolerance below.
    double sums[2] = {0, 0};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            noise.at(x, y) = float(rng() % 1000) / 1000.0f;
            sums[x / 8] += noise.at(x, y);
        }
    const Buffer<float> means = run(k, noise, params_for(dc, 0, 1));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_NEAR(means.at(x, y), sums[x / 8] / 64, 1e-6);
}

TEST_P(DctEdgeCases, ValuesStayInTheClampRange) {
    // Sharpening pushes values beyond the range; chroma stays in -0.5 .. 0.5.
    const double sharp[8] = {1, 1.5, 2, 2.5, 3, 3, 3, 3};
    Buffer<float> chroma(16, 16);
    // A checkerboard between the two limits puts much of its energy into the high frequencies,
    // where the factors are 3, so the unclamped result leaves the range.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) chroma.at(x, y) = (x + y) % 2 ? 0.5f : -0.5f;
    const Buffer<float> out = run(k, chroma, params_for(sharp, -0.5, 0.5));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_GE(out.at(x, y), -0.5f);
            EXPECT_LE(out.at(x, y), 0.5f);
        }
    Buffer<uint16_t> ten(16, 8);
    // Alternating columns at both ends of the 10-bit range. The result must stop at 1023 although
    // the 16-bit sample could hold more.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ten.at(x, y) = x % 2 ? 1023 : 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_LE(run(k, ten, params_for(sharp, 0, 1023)).at(x, y), 1023);
}

// 1e200 * 1e200 exceeds the range of double and becomes infinity. Zero times infinity, or infinity
// minus infinity, then yields NaN in the sums. Whatever arises, each stored byte must be one of
// the two clamp limits.
TEST_P(DctEdgeCases, OverflowingFactorsStoreZeroInsteadOfNaN) {
    const double huge[8] = {1e200, 1e200, 1e200, 1e200, 1e200, 1e200, 1e200, 1e200};
    Buffer<uint8_t> src(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.at(x, y) = uint8_t(x * 30);
    const Buffer<uint8_t> out = run(k, src, params_for(huge, 0, 255));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_TRUE(out.at(x, y) == 0 || out.at(x, y) == 255) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Levels, DctEdgeCases, testing::ValuesIn(all_levels()),
                         [](const auto &info) { return std::string(cosq::kernel_level_name(info.param)); });

// Against an independent transform: OpenCV's DCT of each block, weighted
// and inverted, agrees within one unit of the 8-bit output.
TEST(DctAgainstOpenCV, WithinOneUnit) {
#ifndef FH_HAVE_OPENCV
    GTEST_SKIP() << "built without OpenCV";
#else
    std::mt19937 rng(test_seed());
    const double f[8] = {1, 0.9, 0.8, 1.2, 0.5, 0.3, 1.5, 0.1};
    // Neither side is a multiple of 8: the last block column has 5 real columns and the last block
    // row 5 real rows.
    const int w = 37, h = 21;
    Buffer<uint8_t> src(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.at(x, y) = uint8_t(rng());
    const Buffer<uint8_t> out = run(cosq::init_dct_kernels(), src, params_for(f, 0, 255));
    for (int by = 0; by < h; by += 8)
        for (int bx = 0; bx < w; bx += 8) {
            // A fresh zero matrix per block, so positions outside the plane count as 0, just as
            // the kernel pads them.
            cv::Mat block = cv::Mat::zeros(8, 8, CV_64F), coef;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    if (by + y < h && bx + x < w) block.at<double>(y, x) = src.at(bx + x, by + y);
            cv::dct(block, coef);
            // OpenCV's transform is orthonormal, the same scaling as the kernel's, so the weights
            // apply to its coefficients without a correction. The row v is the vertical frequency.
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) coef.at<double>(v, u) *= f[v] * f[u];
            cv::idct(coef, block);
            for (int y = 0; y < 8 && by + y < h; ++y)
                for (int x = 0; x < 8 && bx + x < w; ++x) {
                    // Clamped but not truncated, so the tolerance of one unit has to cover the
                    // kernel's cut to an integer: 99.7 here against a stored 99.
                    const double want = std::min(255.0, std::max(0.0, block.at<double>(y, x)));
                    EXPECT_NEAR(double(out.at(bx + x, by + y)), want, 1.0) << bx + x << "," << by + y;
                }
        }
#endif
}

} // namespace
