// The evaluator's faster kernels against the references, bit for bit: every
// operator on random lanes mixed with NaN, infinities, signed zeros and
// values at the rounding and saturation edges, every length of a chunk's
// head and tail; loads and stores over whole guarded buffers.
#include "expr_eval.hpp"
#include "expr_program.hpp"

#include "framehost/kit/test_seed.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

using fh::expr::Kernels;

const Kernels &reference() { return fh::expr::referenceKernels(); }
const Kernels &fastest() { return fh::expr::fastestKernels(); }

// Stricter than == for zeros, as 0.0 and -0.0 count as different, and looser for NaN, where any
// two match whatever their payload.
bool sameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

std::vector<float> randomLanes(std::mt19937 &rng, int n) {
    // 2147483648 is the first float too large for int32, and -2147483904 is the next float below
    // its minimum. 1e-40 is subnormal, and 254.5, 255.49 and 65534.5 lie where rounding meets the
    // top of a stored range.
    static const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 0.5f, -0.5f, 2.5f,
                                     254.5f, 255.49f, 65534.5f, 2147483648.0f, -2147483904.0f, 1e-40f, 1e30f};
    std::uniform_real_distribution<float> d(-300.0f, 300.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float &x : v) x = rng() % 5 == 0 ? specials[rng() % std::size(specials)] : d(rng);
    return v;
}

class ExprKernels : public testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests below can rely on
        // two distinct kernel sets.
        if (fastest().execute == reference().execute) GTEST_SKIP() << "no faster kernels on this CPU";
        // The default is a constant, so the same lanes come back from run to run unless another
        // seed is given.
        seed = unsigned(fh::kit::TestSeed(20261221));
        std::printf("expr kernels seed %u (FH_TEST_SEED)\n", seed);
        rng.seed(seed);
    }
    unsigned seed = 0;
    std::mt19937 rng;
};

// One program per operator family, over three clips.
const char *const kPrograms[] = {
    "x y +", "x y -", "x y *", "x y /", "x y %", "x 3 %", "x y >", "x y <", "x y =", "x y >=", "x y <=",
    "x y and", "x y or", "x y xor", "x not", "x y min", "x y max", "x 7 max", "x abs", "x sqrt", "x exp", "x log",
    "x y pow", "x 2 pow", "x sin", "x cos", "x trunc", "x round", "x floor", "x y bitand", "x y bitor", "x y bitxor",
    "x bitnot", "x y z ?", "x y z clamp", "x y z sort3 - -", "x y - abs 10 > 255 0 ?",
};

TEST_F(ExprKernels, ExecuteMatchesTheReferenceForEveryOperator) {
    for (const char *text : kPrograms) {
        // None of these programs reads X, Y, N or a property, so pointing the loads at the clips
        // is all the binding they need.
        fh::expr::Program p = fh::expr::compile(text, 3);
        // Eight floats fill a 256-bit vector: 7 is only a tail, 8 has none, and 9 and 31 leave 1
        // and 7 lanes over.
        for (int n : {1, 7, 8, 9, 31, fh::expr::kChunk - 1, fh::expr::kChunk}) {
            std::vector<std::vector<float>> clips = {randomLanes(rng, n), randomLanes(rng, n), randomLanes(rng, n)};
            std::vector<float> results[2];
            const Kernels *levels[2] = {&reference(), &fastest()};
            for (int level = 0; level < 2; ++level) {
                // New registers for each level, so the second run can't pass on values left behind
                // by the first. Both levels read the same clips.
                fh::expr::Registers regs(p);
                for (const fh::expr::Load &l : p.loads) regs.point(l.reg, clips[size_t(l.clip)].data());
                levels[level]->execute(p, regs.table(), n);
                // The result is copied out because the registers end with this turn of the loop.
                results[level].assign(regs.lanes(p.result), regs.lanes(p.result) + n);
            }
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(sameBits(results[0][size_t(i)], results[1][size_t(i)]))
                    << "expr_" << text << "_avx2 n " << n << " lane " << i << ": " << results[1][size_t(i)]
                    << " against " << results[0][size_t(i)] << " (x " << clips[0][size_t(i)] << ", y "
                    << clips[1][size_t(i)] << ", seed " << seed << ")";
        }
    }
}

TEST_F(ExprKernels, LoadsAndStoresMatchTheReferenceOverTheWholeBuffer) {
    // Room past the last sample. With an offset of 3 there are still 37 entries behind the data in
    // which a write that runs too far would show.
    constexpr int kGuard = 40;
    for (int n : {1, 15, 16, 17, 33, fh::expr::kChunk}) {
        // Shifting the start by 1 or 3 elements moves the data off the buffer's own alignment,
        // which kernels must not rely on.
        for (int offset : {0, 1, 3}) {
            SCOPED_TRACE("n " + std::to_string(n) + " offset " + std::to_string(offset));
            std::vector<uint8_t> u8(size_t(n + kGuard));
            std::vector<uint16_t> u16(size_t(n + kGuard));
            for (auto &v : u8) v = uint8_t(rng());
            for (auto &v : u16) v = uint16_t(rng());
            std::vector<float> lanes[2];
            for (int level = 0; level < 2; ++level) {
                const Kernels &k = level ? fastest() : reference();
                // Both buffers start from the same filler, so a lane outside the requested range
                // that only one level touches makes them differ.
                lanes[level].assign(size_t(n + kGuard), -7.0f);
                k.loadU8(u8.data() + offset, lanes[level].data() + offset, n);
                // Overwrites the second half of what loadU8 wrote, so one buffer checks both
                // loads. For n = 15, lanes 0 to 6 come from bytes and 7 to 14 from words. The
                // order matters, as loadU8 called last would cover these again.
                k.loadU16(u16.data() + offset, lanes[level].data() + offset + n / 2, n - n / 2);
            }
            for (size_t i = 0; i < lanes[0].size(); ++i) ASSERT_TRUE(sameBits(lanes[0][i], lanes[1][i])) << "load " << i;

            // The stores get NaN, infinities and values far out of range as well, and both levels
            // must turn them into the same integers.
            std::vector<float> src = randomLanes(rng, n + kGuard);
            for (float maxValue : {255.0f, 1023.0f, 65535.0f}) {
                std::vector<uint8_t> out8[2];
                std::vector<uint16_t> out16[2];
                for (int level = 0; level < 2; ++level) {
                    const Kernels &k = level ? fastest() : reference();
                    out8[level].assign(size_t(n + kGuard), 0xA5);
                    out16[level].assign(size_t(n + kGuard), 0xA5A5);
                    // A byte can't hold the larger limits. For those, both 8-bit buffers keep
                    // their filler and compare equal.
                    if (maxValue == 255.0f) k.storeU8(src.data() + offset, out8[level].data() + offset, n, maxValue);
                    k.storeU16(src.data() + offset, out16[level].data() + offset, n, maxValue);
                }
                // The whole vectors are compared, so the filler before and after the stored
                // samples is checked too.
                EXPECT_EQ(out8[0], out8[1]) << "storeU8, seed " << seed;
                EXPECT_EQ(out16[0], out16[1]) << "storeU16 max " << maxValue << ", seed " << seed;
            }
        }
    }
}

} // namespace
