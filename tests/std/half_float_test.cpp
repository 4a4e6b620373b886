// Half-float conversion: exact towards float, nearest-even towards half.
#include "half_float.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

TEST(HalfFloat, EveryHalfSurvivesARoundTrip) {
    for (uint32_t h = 0; h < 0x10000u; ++h) {
        float f = fh::halfToFloat(uint16_t(h));
        // Exponent bits all set with a nonzero fraction means NaN. 0x7c00 and 0xfc00 have a zero
        // fraction, so the infinities take the exact comparison below.
        bool nan = (h & 0x7c00u) == 0x7c00u && (h & 0x3ffu);
        if (nan) {
            ASSERT_TRUE(std::isnan(f)) << std::hex << h;
            // The payload may change, but the fraction must stay nonzero or the NaN would turn
            // into an infinity.
            ASSERT_EQ(fh::floatToHalf(f) & 0x7c00u, 0x7c00u);
            ASSERT_NE(fh::floatToHalf(f) & 0x3ffu, 0u);
        } else {
            ASSERT_EQ(fh::floatToHalf(f), h) << std::hex << h;
        }
    }
}

struct KnownCase {
    float value;
    uint16_t half;
};

class HalfFromFloat : public testing::TestWithParam<KnownCase> {};

TEST_P(HalfFromFloat, RoundsToNearestEven) {
    EXPECT_EQ(fh::floatToHalf(GetParam().value), GetParam().half) << GetParam().value;
}

// 65520 lies midway between 65504, the largest finite half, and 65536, and the tie goes to
// infinity. 0x1p-25 ties between 0 and the smallest subnormal and goes to 0. 0x1.ffcp-15 ties
// between the largest subnormal and the smallest normal, 0x0400.
INSTANTIATE_TEST_SUITE_P(
    Known, HalfFromFloat,
    testing::Values(KnownCase{1.0f, 0x3c00}, KnownCase{-2.0f, 0xc000}, KnownCase{65504.0f, 0x7bff},
                    KnownCase{65519.0f, 0x7bff}, KnownCase{65520.0f, 0x7c00}, KnownCase{1e10f, 0x7c00},
                    KnownCase{0x1p-24f, 0x0001}, KnownCase{0x1p-25f, 0x0000}, KnownCase{0x1.8p-24f, 0x0002},
                    KnownCase{0x1p-14f, 0x0400}, KnownCase{0x1.ffcp-15f, 0x0400}, KnownCase{1.0f + 0x1p-11f, 0x3c00},
                    KnownCase{1.0f + 0x3p-11f, 0x3c02}, KnownCase{1.0f + 0x1.8p-11f, 0x3c01},
                    KnownCase{-0.0f, 0x8000}, KnownCase{1e-30f, 0x0000}));

TEST(HalfFloat, RandomFloatsGoToTheNearestHalf) {
    unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-70000.0f, 70000.0f);
    for (int i = 0; i < 100000; ++i) {
        float f = dist(rng) * (i % 3 == 0 ? 1e-4f : 1.0f);
        uint16_t h = fh::floatToHalf(f);
        float back = fh::halfToFloat(h);
        if (std::isinf(back)) {
            ASSERT_GE(std::fabs(f), 65520.0f) << "seed " << seed << " value " << f;
            continue;
        }
        float err = std::fabs(back - f);
        // Adjacent bit patterns of one sign are adjacent values, so the nearest half must beat
        // both neighbours. Zeros are skipped because stepping from them leaves the sign's range.
        // Ties pass here, as the comparison allows equality.
        for (int step : {-1, 1}) {
            uint16_t other = uint16_t(h + step);
            float o = fh::halfToFloat(other);
            if ((h & 0x7fffu) == 0 || std::isnan(o) || std::signbit(o) != std::signbit(back)) continue;
            ASSERT_LE(err, std::fabs(o - f)) << "seed " << seed << " value " << f;
        }
    }
}

} // namespace
